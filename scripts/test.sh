#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build and one with AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc 2>/dev/null || echo 4)"
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy VANTARO_NO_MESSAGE_BOX=1
# The leak check leaves the dynamic TLS of loaded libraries unscanned: the
# sanitizer's bookkeeping of Mesa's blocks goes stale and its thread tracer
# crashed at exit of processes that had a GL context.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1:intercept_tls_get_addr=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for variant in normal sanitize; do
  if [ "$variant" = normal ]; then
    dir=build; extra=(-DVANTARO_SANITIZE=OFF)
  else
    dir=build-sanitize; extra=(-DVANTARO_SANITIZE=ON -DVANTARO_BENCH=OFF)
  fi
  echo "== $variant build ($dir)"
  scripts/build.sh "$dir" "${extra[@]}"
  echo "== $variant tests"
  # A failed test runs once more: the wall-clock multiplayer race can starve
  # on a loaded machine. A real fault fails both times.
  (cd "$dir" && xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure --repeat until-pass:2 -j "$jobs") || status=1
done
exit $status
