#!/usr/bin/env bash
# Checks what scripts/package.sh made, as a user would meet it: lintian,
# AppStream and desktop-entry validation; the .deb installed with apt, its
# capability grant, its window and reading under Xvfb, its manual page, and a
# purge that leaves none of its files; the zip's executable, and its window
# under Wine where this machine runs 32-bit code. Needs root (it installs the
# package) and a build of the tests (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf 'check_package: %s\n' "$*"; }
fail() { say "FAILED: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "installing the package needs root"
deb=$(ls dist/zarncpu_*_amd64.deb)
zip=$(ls dist/zarncpu-*-win32.zip)
(cd dist && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not match"

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

say "lintian"
# lintian leaves scratch files in TMPDIR: keep them in ours.
if ! report=$(TMPDIR="$staging" lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1); then
  printf '%s\n' "$report"
  fail "lintian reports errors"
fi
printf '%s\n' "$report" | grep -v 'running with root privileges' || true
dpkg-deb -x "$deb" "$staging/root"
appstreamcli validate --no-net "$staging"/root/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli"
desktop-file-validate "$staging/root/usr/share/applications/zarncpu.desktop" || fail "desktop-file-validate"

say "install"
dpkg -s zarncpu >/dev/null 2>&1 && apt-get purge -y -q zarncpu >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb" >/dev/null
getcap /usr/bin/zarncpu | grep -q 'cap_sys_nice=p' || fail "getcap shows no grant: $(getcap /usr/bin/zarncpu)"
man -w zarncpu >/dev/null || fail "man -w finds no page"
ZARNCPU_PROGRAM=/usr/bin/zarncpu build/tests/window/window_tests \
  --gtest_filter='Window.OpensAsAFixedWindowBlankAtFirstThenShowsABlueReading' --gtest_brief=1 ||
  fail "the installed program's window"

say "purge"
files=$(dpkg -L zarncpu | while read -r path; do if [ -f "$path" ]; then echo "$path"; fi; done)
[ -n "$files" ] || fail "dpkg -L lists no files"
apt-get purge -y -q zarncpu >/dev/null
left=$(for path in $files; do if [ -e "$path" ]; then echo "$path"; fi; done)
[ -z "$left" ] || fail "purge left: $left"

say "zip"
unzip -q "$zip" -d "$staging/zip"
exe=$(ls "$staging"/zip/*/zarncpu.exe)
file "$exe" | grep -q 'PE32 executable (GUI) Intel 80386' || fail "not a PE32 GUI i386 program: $(file "$exe")"
for text in LICENSE.txt README.txt; do
  [ "$(grep -c $'\r$' "$(dirname "$exe")/$text")" -eq "$(wc -l <"$(dirname "$exe")/$text")" ] ||
    fail "$text has lines without CRLF"
done
# Natively where this kernel runs 32-bit code, emulated where it does not.
wine_log="$staging/wine.log"
ZARNCPU_WINDOWS_EXE="$exe" build/tests/wine/wine_tests --gtest_filter='*ToolWindow*/i686' --gtest_brief=1 \
  >"$wine_log" 2>&1 || { cat "$wine_log"; fail "the zip's program under Wine"; }
route=$(sed -n 's/^route: //p' "$wine_log" | head -1)
[ -n "$route" ] || { cat "$wine_log"; fail "the zip's program did not run: $(grep -m1 -i skip "$wine_log")"; }
say "the zip's program ran under Wine ($route)"
say "all checks passed"
