#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit tests,
# the real window under Xvfb with openbox, metacity and xfwm4 (a 60 s soak,
# memcheck and the priority grants among them), the Windows program under Wine
# (the shipped 32-bit build, natively where the kernel runs 32-bit code and
# under qemu's user-mode emulation where it does not, and the 64-bit build),
# and the unit and window tests again on a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, whose tree builds while the
# native tests run; tests run one more at a time than there are processors.
# Every group runs even when an earlier one failed; the last line counts what
# passed, failed and was skipped, with the reasons, and the exit code is
# non-zero if anything failed.
# ZARNCPU_SOAK_SECONDS lengthens the soak (e.g. 3600 for an hour).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test || exit 1
jobs=$(nproc)
failed_groups=()

# A group's tree: configured and built with its preset (and a niceness).
build_group() {
  local preset=$1 niceness=${2:-0}
  nice -n "$niceness" cmake --preset "$preset" >/dev/null &&
    nice -n "$niceness" cmake --build --preset "$preset" -j"$jobs"
}

# A group's tests, one more at a time than there are processors: they wait on
# windows and readings far more than they compute, and pass on a busy
# machine. Every test's output is kept (JUnit XML), which the summary reads
# skip reasons from.
test_group() {
  local preset=$1 dir=$2
  shift 2
  rm -f "$dir/ctest.out" "$dir/junit.xml"
  if ! env "$@" ctest --preset "$preset" -j"$((jobs + 1))" --output-junit "$PWD/$dir/junit.xml" 2>&1 | tee "$dir/ctest.out"; then
    failed_groups+=("$preset")
  fi
}

build_group native || failed_groups+=("native (build)")
# The sanitizers' tree builds at a low priority while the native tests run
# (above anything CI builds beside them, which no test waits for).
mkdir -p build-sanitize
rm -f build-sanitize/ctest.out build-sanitize/junit.xml
build_group sanitize 10 >build-sanitize/build.log 2>&1 &
sanitize_build=$!
[[ " ${failed_groups[*]} " == *" native (build) "* ]] || test_group native build
if wait "$sanitize_build"; then
  test_group sanitize build-sanitize ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$PWD/tests/window/x_libraries.lsan":print_suppressions=0
else
  tail -40 build-sanitize/build.log
  failed_groups+=("sanitize (build)")
fi

# The summary: ctest's result lines, and for each skipped test the message
# that follows GoogleTest's "Skipped".
count() { cat build/ctest.out build-sanitize/ctest.out 2>/dev/null | grep -cE "Test +#[0-9]+: .*$1" || true; }
passed=$(count ' Passed ')
failed=$(count '\*\*\*(Failed|Timeout|Exception|Not Run)')
skipped=$(count '\*\*\*Skipped')
failures=$(cat build/ctest.out build-sanitize/ctest.out 2>/dev/null |
  sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .*\*\*\*(Failed|Timeout|Exception|Not Run).*$/\1/p' | sort -u | paste -sd, -)
reasons=$(cat build/junit.xml build-sanitize/junit.xml 2>/dev/null |
  awk '/: Skipped$/ { getline; print }' |
  sed -e 's/ *$//' -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&amp;/\&/g' |
  sort | uniq -c |
  awk '{ count = $1; $1 = ""; sub(/^ /, ""); printf "%s%s (%d)", (n++ ? "; " : ""), $0, count }')
# How the shipped 32-bit program ran under Wine: its cases, and the route.
i686_ran=$(grep -cE 'Test +#[0-9]+: Windows/WineTest\..*/i686 .* Passed ' build/ctest.out 2>/dev/null || true)
i686_route=$(grep -ohE 'route: (native|emulated) 32-bit[^&<]*' build/junit.xml 2>/dev/null | sort -u | sed 's/^route: //' | paste -sd, -)
line="test: $passed passed, $failed failed, $skipped skipped"
[ -n "$i686_route" ] && line+="; the 32-bit Windows program passed $i686_ran cases ($i686_route)"
[ -n "$failures" ] && line+="; failed: $failures"
[ ${#failed_groups[@]} -gt 0 ] && line+="; groups that failed: ${failed_groups[*]}"
[ -n "$reasons" ] && line+="; skipped because: $reasons"
echo "$line"
[ "$failed" -eq 0 ] && [ ${#failed_groups[@]} -eq 0 ]
