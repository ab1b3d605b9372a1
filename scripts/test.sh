#!/usr/bin/env bash
# Installs what is missing, builds Tarn three times (plain; AddressSanitizer +
# UndefinedBehaviorSanitizer; ThreadSanitizer) and runs the whole test suite in
# each build. Fails when any test fails or any sanitizer reports anything.
# The last lines are ctest's summary of the plain build.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh || exit 1

# Tests only ever talk to loopback; where we can, give them a network of their own.
netns=()
if [ -x "$root/../shared/netns-run" ] && unshare --net true 2>/dev/null; then
  netns=("$root/../shared/netns-run")
fi
jobs=${TARN_JOBS:-2}
# Let ccache reuse what an earlier run built in another checkout of the project.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
runtime=$(mktemp -d); chmod 700 "$runtime"; export XDG_RUNTIME_DIR=$runtime
export QT_QPA_PLATFORM=offscreen

build() { # dir compiler extra-cmake-args...
  local dir=$1 cxx=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" || return 1
}
run_tests() { # dir
  (cd "$1" && "${netns[@]}" ctest --output-on-failure -j"$jobs" --timeout 600)
}

status=0
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tools/sanitizers/lsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/sanitizers/tsan.supp"

echo "=== AddressSanitizer + UndefinedBehaviorSanitizer build ==="
if build build-asan clang++ -DTARN_SANITIZE=address,undefined; then
  run_tests build-asan || { echo "FAILED: tests under AddressSanitizer/UBSan"; status=1; }
else echo "FAILED: sanitizer build"; status=1; fi

echo "=== ThreadSanitizer build ==="
if build build-tsan clang++ -DTARN_SANITIZE=thread; then
  run_tests build-tsan || { echo "FAILED: tests under ThreadSanitizer"; status=1; }
else echo "FAILED: thread sanitizer build"; status=1; fi

echo "=== plain build ==="
if build build g++; then
  if ! run_tests build; then status=1; fi
else echo "FAILED: plain build"; status=1; fi
[ $status -ne 0 ] && echo "Some step failed (see above)."
exit $status
