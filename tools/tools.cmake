# The data generator: one program and one build step per data group, and the
# pack step that assembles "zzzz.saf" and the identity header.
#
#   vantaro_data_group(<name> [MEMBERS] [AFTER <group>... | archive] SOURCES <files or globs>
#                      [LIBRARIES <libraries>])
#
# builds the program vantaro_datagen_<name> from its SOURCES (relative to
# tools/; they define datagen_generate(), see datagen.h) and the shared
# library, and runs it into build/datagen/<name>/ with the stamp
# build/datagen/<name>.stamp. It reruns only when its program changes (its
# sources, the library or the game's writers) or a group it runs AFTER ran.
# MEMBERS: the group writes archive members, which the pack step collects.
# LIBRARIES: what the program links besides the game (e.g. FreeType).
# AFTER: the group reads the output of those groups ("archive": the packed
# zzzz.saf) from the game folder; a MEMBERS group cannot run after the archive.
# Adding a group is one source file and one line below.

set(VANTARO_TOOLS_DIR ${CMAKE_SOURCE_DIR}/tools)
set(VANTARO_DATA_DIR ${CMAKE_BINARY_DIR}/datagen)
set(VANTARO_DATA_IDENTITY_HEADER ${CMAKE_BINARY_DIR}/generated/data_identity.h)
set(VANTARO_ARCHIVE_STAMP ${VANTARO_DATA_DIR}/archive.stamp)

add_library(vantaro_datagen_lib STATIC
  ${VANTARO_TOOLS_DIR}/lib/install.cpp ${VANTARO_TOOLS_DIR}/lib/mesh.cpp ${VANTARO_TOOLS_DIR}/lib/noise.cpp
  ${VANTARO_TOOLS_DIR}/lib/picture.cpp ${VANTARO_TOOLS_DIR}/lib/sky.cpp ${VANTARO_TOOLS_DIR}/lib/text.cpp
  ${VANTARO_TOOLS_DIR}/lib/vec.cpp)
target_include_directories(vantaro_datagen_lib PUBLIC ${VANTARO_TOOLS_DIR})
target_link_libraries(vantaro_datagen_lib PUBLIC vantaro_core)
add_library(vantaro_datagen_group_main STATIC ${VANTARO_TOOLS_DIR}/lib/group_main.cpp)
target_link_libraries(vantaro_datagen_group_main PUBLIC vantaro_datagen_lib)

add_executable(vantaro_datagen_pack ${VANTARO_TOOLS_DIR}/lib/pack_main.cpp)
target_link_libraries(vantaro_datagen_pack PRIVATE vantaro_datagen_lib)
set_target_properties(vantaro_datagen_pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(VANTARO_DATA_MEMBER_DIRS)
set(VANTARO_DATA_MEMBER_STAMPS)
set(VANTARO_DATA_STAMPS)
set(VANTARO_DATA_GROUPS)
set(VANTARO_DATA_AFTER_ARCHIVE)
# The groups in a running order, for tests that run the generator themselves:
# one line "<name> <members|-> <after-archive|->" per group.
set(VANTARO_DATA_GROUP_LIST ${CMAKE_BINARY_DIR}/tools/datagen_groups.txt)
file(WRITE ${VANTARO_DATA_GROUP_LIST} "")

function(vantaro_data_group name)
  cmake_parse_arguments(PARSE_ARGV 1 G "MEMBERS" "" "AFTER;SOURCES;LIBRARIES")
  set(sources)
  foreach(pattern ${G_SOURCES})
    file(GLOB found CONFIGURE_DEPENDS ${VANTARO_TOOLS_DIR}/${pattern})
    if(NOT found)
      message(FATAL_ERROR "data group ${name}: no source matches ${pattern}")
    endif()
    list(APPEND sources ${found})
  endforeach()
  set(target vantaro_datagen_${name})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE vantaro_datagen_group_main ${G_LIBRARIES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

  set(stamp ${VANTARO_DATA_DIR}/${name}.stamp)
  set(depends ${target})
  set(read_game)
  set(after_archive -)
  foreach(other ${G_AFTER})
    set(read_game --read-game)
    if(other STREQUAL "archive")
      set(after_archive after-archive)
      list(APPEND depends ${VANTARO_ARCHIVE_STAMP})
    elseif(NOT other IN_LIST VANTARO_DATA_GROUPS)
      message(FATAL_ERROR "data group ${name}: register ${other} before the groups that run after it")
    else()
      list(APPEND depends ${VANTARO_DATA_DIR}/${other}.stamp)
      if(other IN_LIST VANTARO_DATA_AFTER_ARCHIVE)
        set(after_archive after-archive)
      endif()
    endif()
  endforeach()
  if(G_MEMBERS AND after_archive STREQUAL "after-archive")
    message(FATAL_ERROR "data group ${name}: a group writing members cannot run after the archive")
  endif()
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTARO_GAME_DIR}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:${target}> ${VANTARO_DATA_DIR}/${name} ${VANTARO_GAME_DIR} ${read_game}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${depends}
    COMMENT "Generating the data group ${name}"
    VERBATIM)
  if(G_MEMBERS)
    set(VANTARO_DATA_MEMBER_DIRS ${VANTARO_DATA_MEMBER_DIRS} ${VANTARO_DATA_DIR}/${name}/members PARENT_SCOPE)
    set(VANTARO_DATA_MEMBER_STAMPS ${VANTARO_DATA_MEMBER_STAMPS} ${stamp} PARENT_SCOPE)
  endif()
  set(VANTARO_DATA_STAMPS ${VANTARO_DATA_STAMPS} ${stamp} PARENT_SCOPE)
  set(VANTARO_DATA_GROUPS ${VANTARO_DATA_GROUPS} ${name} PARENT_SCOPE)
  if(after_archive STREQUAL "after-archive")
    set(VANTARO_DATA_AFTER_ARCHIVE ${VANTARO_DATA_AFTER_ARCHIVE} ${name} PARENT_SCOPE)
  endif()
  if(G_MEMBERS)
    file(APPEND ${VANTARO_DATA_GROUP_LIST} "${name} members ${after_archive}\n")
  else()
    file(APPEND ${VANTARO_DATA_GROUP_LIST} "${name} - ${after_archive}\n")
  endif()
endfunction()

# The pack step and the data target, once every group is registered.
function(vantaro_data_finish)
  # The generator leaves unchanged files untouched; the stamps alone mark the runs.
  add_custom_command(
    OUTPUT ${VANTARO_ARCHIVE_STAMP}
    BYPRODUCTS ${VANTARO_GAME_DIR}/zzzz.saf ${VANTARO_DATA_IDENTITY_HEADER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTARO_GAME_DIR} ${CMAKE_BINARY_DIR}/generated
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:vantaro_datagen_pack> ${VANTARO_GAME_DIR}/zzzz.saf ${VANTARO_DATA_IDENTITY_HEADER}
            ${VANTARO_DATA_MEMBER_DIRS}
    COMMAND ${CMAKE_COMMAND} -E touch ${VANTARO_ARCHIVE_STAMP}
    DEPENDS vantaro_datagen_pack ${VANTARO_DATA_MEMBER_STAMPS}
    COMMENT "Packing zzzz.saf"
    VERBATIM)
  add_custom_target(vantaro_data_files DEPENDS ${VANTARO_ARCHIVE_STAMP} ${VANTARO_DATA_STAMPS})
  add_dependencies(vantaro_data vantaro_data_files)
endfunction()
# Everything that needs the data depends on this target; it exists from here
# on, its steps are added once the groups are known.
add_custom_target(vantaro_data ALL)
cmake_language(DEFER CALL vantaro_data_finish)
# The game is compiled with the data identity; the target is defined after
# this file is read.
cmake_language(DEFER CALL add_dependencies vantaro vantaro_data)

# ---- the groups ------------------------------------------------------------------------
vantaro_data_group(base MEMBERS SOURCES gen_base.cpp)
vantaro_data_group(textures MEMBERS SOURCES gen_textures.cpp)
vantaro_data_group(bikeshapes MEMBERS SOURCES bike/geometry.cpp bike/gen_bike_shapes.cpp)
vantaro_data_group(bikemodels MEMBERS SOURCES bike/geometry.cpp bike/gen_bike_models.cpp)
vantaro_data_group(biketextures MEMBERS SOURCES bike/geometry.cpp bike/gen_bike_textures.cpp)
vantaro_data_group(rider MEMBERS SOURCES bike/geometry.cpp bike/gen_rider.cpp)
vantaro_data_group(scenery MEMBERS SOURCES gen_scenery.cpp)
vantaro_data_group(testtrack SOURCES gen_test_track.cpp)
vantaro_data_group(rabbithill SOURCES rabbithill/*.cpp gen_ground.cpp)
vantaro_data_group(liveries MEMBERS SOURCES gen_liveries.cpp)
vantaro_data_group(sounds MEMBERS SOURCES gen_sounds.cpp)
find_package(Freetype REQUIRED)
vantaro_data_group(fonts MEMBERS SOURCES gen_fonts.cpp LIBRARIES Freetype::Freetype)
vantaro_data_group(hud MEMBERS SOURCES gen_hud.cpp LIBRARIES Freetype::Freetype)
vantaro_data_group(series MEMBERS SOURCES gen_series.cpp)
vantaro_data_group(lines AFTER rabbithill testtrack archive SOURCES gen_lines.cpp)
