#!/usr/bin/env bash
# Installs what building (and, with "test", testing) zarncpu needs on Debian
# or Ubuntu, and nothing that is already there.
#   scripts/setup.sh run    compiler, CMake, X11/Xft/fontconfig, fonts
#   scripts/setup.sh test   the above, plus GoogleTest, Xvfb, openbox, the
#                           de_DE.UTF-8 locale, mingw-w64 and Wine (32- and
#                           64-bit: the 64-bit one where 32-bit code cannot run)
set -euo pipefail

profile=${1:-run}
run_packages=(g++ make cmake pkg-config libx11-dev libxft-dev libfontconfig-dev libcap-dev libcap2-bin fontconfig
  fonts-liberation)
test_packages=(libgtest-dev libgmock-dev xvfb openbox metacity xfwm4 xfconf dbus-daemon dbus-bin x11-utils imagemagick locales valgrind
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386)

packages=("${run_packages[@]}")
[ "$profile" = test ] && packages+=("${test_packages[@]}")

say() { printf 'setup: %s\n' "$*" >&2; }

installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'; }

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  say "this is not a Debian or Ubuntu system; install these by hand: ${packages[*]}"
  exit 1
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  fi
fi
as_root() {
  if [ "$(id -u)" -ne 0 ] && [ ${#sudo_cmd[@]} -eq 0 ]; then
    say "need root to run: $*"
    say "run this script as root, or install sudo; missing: ${missing[*]:-none}"
    exit 1
  fi
  "${sudo_cmd[@]}" "$@"
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  for package in "${missing[@]}"; do
    if [[ "$package" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      as_root dpkg --add-architecture i386
    fi
  done
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "$profile" = test ] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  say "generating the de_DE.UTF-8 locale"
  if [ -f /etc/locale.gen ] && grep -q 'de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    as_root locale-gen
  else
    as_root locale-gen de_DE.UTF-8
  fi
fi
