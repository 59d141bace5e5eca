# The data generator and the data it writes into the game folder.
file(GLOB VANTARO_DATAGEN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
add_executable(vantaro_datagen ${VANTARO_DATAGEN_SOURCES})
find_package(Freetype REQUIRED)
target_link_libraries(vantaro_datagen PRIVATE vantaro_core Freetype::Freetype)
set_target_properties(vantaro_datagen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(VANTARO_DATA_IDENTITY_HEADER ${CMAKE_BINARY_DIR}/generated/data_identity.h)
set(VANTARO_DATA_STAMP ${CMAKE_BINARY_DIR}/datagen.stamp)
# The generator leaves unchanged files untouched; the stamp alone marks the run.
add_custom_command(
  OUTPUT ${VANTARO_DATA_STAMP}
  BYPRODUCTS ${VANTARO_GAME_DIR}/zzzz.saf ${VANTARO_DATA_IDENTITY_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTARO_GAME_DIR} ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:vantaro_datagen> ${VANTARO_GAME_DIR} ${VANTARO_DATA_IDENTITY_HEADER}
          ${CMAKE_BINARY_DIR}/datagen
  COMMAND ${CMAKE_COMMAND} -E touch ${VANTARO_DATA_STAMP}
  DEPENDS vantaro_datagen
  COMMENT "Generating the game data"
  VERBATIM)
add_custom_target(vantaro_data ALL DEPENDS ${VANTARO_DATA_STAMP})

# The game is compiled with the data identity; the target is defined after
# this file is read.
cmake_language(DEFER CALL add_dependencies vantaro vantaro_data)
