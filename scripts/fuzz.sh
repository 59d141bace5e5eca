#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz/ with clang (build-fuzz/, or
# $VANTARO_FUZZ_BUILD) and then either
#   scripts/fuzz.sh --replay            runs every harness once over each input
#                                       of its corpus tests/fuzz/corpus/<name>/
#                                       (what the test suite does), or
#   scripts/fuzz.sh HARNESS SECONDS     fuzzes one harness (scanf, archive, gzip,
#                                       png, netpbm, terrain, track, shape, gates,
#                                       scenery, model, animation, packet, sound,
#                                       voice, demo, lines, series, settings,
#                                       edinfo, console, client) for that long,
#                                       starting from its corpus; new inputs go
#                                       to build-fuzz/corpus-HARNESS/, crashes
#                                       to build-fuzz/artifacts/.
# VANTARO_FUZZ_KEEP_GOING=1 fuzzes on past crashes and timeouts (each is saved
# as an artifact). The harnesses that race (demo, lines, series, edinfo,
# console, packet, client) read the generated game folder $VANTARO_GAME_DIR,
# build/game by default.
# Exits 77 (skipped) when clang or its fuzzer runtime is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${VANTARO_FUZZ_BUILD:-build-fuzz}"
jobs="${VANTARO_FUZZ_JOBS:-4}"
export VANTARO_GAME_DIR="${VANTARO_GAME_DIR:-$PWD/build/game}"

if [ $# -ne 1 ] && [ $# -ne 2 ]; then
  sed -n '2,19p' "$0"
  exit 2
fi
if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "clang is not installed: fuzz harnesses skipped"
  exit 77
fi
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "clang has no libFuzzer runtime: fuzz harnesses skipped"
  exit 77
fi

# Several fuzzing runs may start at once: one builds, the others wait for it.
mkdir -p "$dir"
exec 9>"$dir/.build-lock"
flock 9
cmake -S tests/fuzz -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$probe/configure.log" 2>&1 || { cat "$probe/configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs" >"$probe/build.log" 2>&1 || { tail -50 "$probe/build.log"; exit 1; }
flock -u 9
exec 9>&-

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:abort_on_error=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
flags=(-rss_limit_mb=2048 -timeout=20)

if [ "$1" = --replay ]; then
  status=0
  ran=0
  for harness in "$dir"/fuzz_*; do
    [ -x "$harness" ] && [ -f "$harness" ] || continue
    name="$(basename "$harness")"
    name="${name#fuzz_}"
    corpus="tests/fuzz/corpus/$name"
    inputs=("$corpus"/*)
    if [ ! -d "$corpus" ] || [ ! -e "${inputs[0]}" ]; then
      echo "FAIL $name: no corpus in $corpus"
      status=1
      continue
    fi
    if "$harness" "${flags[@]}" "${inputs[@]}" >"$probe/$name.log" 2>&1; then
      echo "ok   $name (${#inputs[@]} inputs)"
      ran=$((ran + 1))
    else
      echo "FAIL $name"
      tail -40 "$probe/$name.log"
      status=1
    fi
  done
  if [ "$ran" -eq 0 ] && [ "$status" -eq 0 ]; then
    echo "no harness was built"
    exit 1
  fi
  exit $status
fi

name="$1"
seconds="${2:-60}"
harness="$dir/fuzz_$name"
[ -x "$harness" ] || { echo "no harness named $name"; exit 2; }
mkdir -p "$dir/corpus-$name" "$dir/artifacts"
if [ "${VANTARO_FUZZ_KEEP_GOING:-0}" = 1 ]; then
  flags+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
exec "$harness" "${flags[@]}" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$dir/artifacts/$name-" "$dir/corpus-$name" "tests/fuzz/corpus/$name"
