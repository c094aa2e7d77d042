#!/usr/bin/env bash
# Checks what scripts/package.sh made, as a reviewer and a user would meet
# it: lintian (pedantic), AppStream (pedantic) and desktop-entry validation,
# the manual page's lint, the program's hardening (PIE, RELRO, BIND_NOW,
# stack protector, fortified calls) and the metainfo's screenshot; the .deb
# installed with apt, its capability grant, its window and reading under Xvfb
# and, natively, under a Wayland compositor (weston at scale 2), its manual
# page, and a purge that leaves none of its files; the zip's executable, and
# its window under Wine (natively, or under qemu where this kernel runs no
# 32-bit code).
#
# Needs root, since it installs the package, and the packages in dist/ (run
# scripts/package.sh first); it builds the test programs it runs itself. It
# never leaves its own copy installed, and a zarncpu that was installed
# before it ran is put back afterwards.
#   scripts/check_package.sh              every check
#   scripts/check_package.sh --user-only  only what a user meets (install,
#       window, manual page, purge, the zip): how packages built on Debian 12
#       are checked on Debian 13, whose lintian and AppStream judge packages
#       by its own release
set -euo pipefail
cd "$(dirname "$0")/.."
reviewers=1
[ "${1:-}" = --user-only ] && reviewers=0
say() { printf 'check_package: %s\n' "$*"; }
fail() { say "FAILED: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "this check installs the package, so it needs root (sudo scripts/check_package.sh)"
deb=$(ls dist/zarncpu_*_amd64.deb 2>/dev/null) || fail "no package in dist/: run scripts/package.sh first"
zip=$(ls dist/zarncpu-*-win32.zip 2>/dev/null) || fail "no Windows zip in dist/: run scripts/package.sh first"
(cd dist && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not match"
scripts/setup.sh test >/dev/null

say "building the test programs it runs (build/, as scripts/test.sh does)"
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target window_tests wayland_tests wine_tests >/dev/null

staging=$(mktemp -d)
# A zarncpu the user had installed goes back afterwards, exactly as it was.
previous=""
if dpkg -s zarncpu >/dev/null 2>&1; then
  say "saving the installed zarncpu $(dpkg-query -W -f='${Version}' zarncpu) to put it back afterwards"
  (cd "$staging" && dpkg-repack zarncpu >/dev/null) || fail "dpkg-repack could not save the installed zarncpu"
  previous=$(ls "$staging"/zarncpu_*.deb)
fi
finish() {
  if dpkg -s zarncpu >/dev/null 2>&1; then apt-get purge -y -q zarncpu >/dev/null 2>&1 || true; fi
  if [ -n "$previous" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$previous" >/dev/null 2>&1 &&
      say "put back the zarncpu that was installed before" || say "could not put back $previous"
  fi
  rm -rf "$staging"
}
trap finish EXIT

if [ "$reviewers" -eq 1 ]; then
  say "lintian"
  # lintian leaves scratch files in TMPDIR: keep them in ours. Its information
  # tags pass, but not those a distribution's reviewer asks to be gone.
  if ! report=$(TMPDIR="$staging" lintian --pedantic -I --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1); then
    printf '%s\n' "$report"
    fail "lintian reports errors or warnings"
  fi
  printf '%s\n' "$report" | grep -v 'running with root privileges' || true
  if printf '%s\n' "$report" | grep -Eq '^[A-Z]: zarncpu[^ ]*: (hardening-|desktop-entry-lacks-keywords-entry)'; then
    fail "lintian reports missing hardening or keywords"
  fi
  dpkg-deb -x "$deb" "$staging/root"

  say "AppStream, desktop entry and manual page"
  metainfo=$(ls "$staging"/root/usr/share/metainfo/*.metainfo.xml)
  report=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || { printf '%s\n' "$report"; fail "appstreamcli"; }
  if printf '%s\n' "$report" | grep -Eq '^[EWIP]: '; then
    printf '%s\n' "$report"
    fail "appstreamcli validate --pedantic has notes"
  fi
  desktop-file-validate "$staging/root/usr/share/applications/zarncpu.desktop" || fail "desktop-file-validate"
  report=$(mandoc -Tlint -W style "$staging/root/usr/share/man/man1/zarncpu.1.gz" 2>&1) || true
  [ -z "$report" ] || { printf '%s\n' "$report"; fail "mandoc -Tlint"; }
  # The screenshot the metainfo names at this version's tag, as this commit
  # has it: as wide as software centres ask (620 pixels at least).
  version=$(dpkg-deb -f "$deb" Version)
  shot=$(sed -n "s|.*<image[^>]*>https://raw.githubusercontent.com/zarncpu/zarncpu/v${version%-*}/\([^<]*\)</image>.*|\1|p" "$metainfo")
  [ -n "$shot" ] && [ -f "$shot" ] || fail "the metainfo's screenshot is not a file of this tree at tag v${version%-*}: ${shot:-none}"
  width=$(file -b "$shot" | sed -n 's/^PNG image data, \([0-9]*\) x [0-9]*.*/\1/p')
  [ "${width:-0}" -ge 620 ] || fail "the metainfo's screenshot $shot is ${width:-an unknown number of} pixels wide, not 620 or more"

  say "hardening"
  # What dpkg-buildflags' hardening=+all gives: a position-independent
  # executable, relocations read-only (RELRO) and bound at start (BIND_NOW),
  # the stack protector and fortified calls.
  program="$staging/root/usr/bin/zarncpu"
  dynamic=$(readelf -dW "$program")
  printf '%s\n' "$dynamic" | grep -Eq '\(FLAGS_1\).*\bPIE\b' || fail "not a position-independent executable"
  readelf -lW "$program" | grep -q '^ *GNU_RELRO ' || fail "no RELRO segment"
  printf '%s\n' "$dynamic" | grep -Eq '\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b' || fail "not bound at start (BIND_NOW)"
  symbols=$(readelf --dyn-syms -W "$program")
  printf '%s\n' "$symbols" | grep -q ' __stack_chk_fail\b' || fail "no stack protector (__stack_chk_fail)"
  printf '%s\n' "$symbols" | grep -Eq ' __[a-z0-9_]+_chk\b' || fail "no fortified calls (__*_chk)"
fi

say "install"
dpkg -s zarncpu >/dev/null 2>&1 && apt-get purge -y -q zarncpu >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb" >/dev/null
getcap /usr/bin/zarncpu | grep -q 'cap_sys_nice=p' || fail "getcap shows no grant: $(getcap /usr/bin/zarncpu)"
man -w zarncpu >/dev/null || fail "man -w finds no page"
ZARNCPU_PROGRAM=/usr/bin/zarncpu build/tests/window/window_tests \
  --gtest_filter='Window.OpensAsAFixedWindowBlankAtFirstThenShowsABlueReading' --gtest_brief=1 ||
  fail "the installed program's window"
ZARNCPU_PROGRAM=/usr/bin/zarncpu build/tests/window/wayland_tests \
  --gtest_filter='Wayland/OnEachCompositor.*/weston_scale2' --gtest_brief=1 ||
  fail "the installed program's window on Wayland"

say "purge"
files=$(dpkg -L zarncpu | while read -r path; do if [ -f "$path" ]; then echo "$path"; fi; done)
[ -n "$files" ] || fail "dpkg -L lists no files"
apt-get purge -y -q zarncpu >/dev/null
left=$(for path in $files; do if [ -e "$path" ]; then echo "$path"; fi; done)
[ -z "$left" ] || fail "purge left: $left"

say "zip"
unzip -q "$zip" -d "$staging/zip"
exe=$(ls "$staging"/zip/*/zarncpu.exe)
# file 5.44 (Debian 12) says "PE32 executable (GUI) Intel 80386", 5.46
# (Debian 13) "PE32 executable for MS Windows 4.00 (GUI), Intel i386".
file "$exe" | grep -Eq 'PE32 executable (for MS Windows [0-9.]+ )?\(GUI\),? Intel (80386|i386)' || fail "not a PE32 GUI i386 program: $(file "$exe")"
for text in LICENSE.txt README.txt; do
  [ "$(grep -c $'\r$' "$(dirname "$exe")/$text")" -eq "$(wc -l <"$(dirname "$exe")/$text")" ] ||
    fail "$text has lines without CRLF"
done
# Natively where this kernel runs 32-bit code, under qemu where it does not.
wine_log="$staging/wine.log"
ZARNCPU_WINDOWS_EXE="$exe" build/tests/wine/wine_tests --gtest_filter='*ToolWindow*/i686' --gtest_brief=1 \
  >"$wine_log" 2>&1 || { cat "$wine_log"; fail "the zip's program under Wine"; }
route=$(sed -n 's/^route: //p' "$wine_log" | head -1)
if grep -q '^\[  SKIPPED \]' "$wine_log"; then
  # As the Wine tests do: a machine whose Wine cannot start 32-bit programs
  # at all says so, and the check does not claim a run that did not happen.
  say "the zip's program could not run under Wine here${route:+ ($route)}: $(grep -m1 -A1 ': Skipped$' "$wine_log" | tail -1)"
elif [ -n "$route" ]; then
  say "the zip's program ran under Wine ($route)"
else
  cat "$wine_log"
  fail "the zip's program did not run"
fi
if [ "$reviewers" -eq 1 ]; then say "all checks passed"; else say "all of a user's checks passed (on Debian $(cat /etc/debian_version))"; fi
