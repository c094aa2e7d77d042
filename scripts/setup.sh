#!/usr/bin/env bash
# Installs what building (and, with "test", testing) zarncpu needs on Debian
# or Ubuntu, and nothing that is already there.
#   scripts/setup.sh run    compiler, CMake, X11/Xft/fontconfig, fonts
#   scripts/setup.sh test   the above, plus GoogleTest, Xvfb, openbox, metacity,
#                           xfwm4, the de_DE.UTF-8 locale, mingw-w64 and Wine
#                           (32- and 64-bit: the 64-bit one where 32-bit code
#                           cannot run)
#   scripts/setup.sh package  the run set, plus what builds and checks the .deb
#                           and the Windows zip (dpkg-dev, rsvg-convert, zip,
#                           lintian, appstream, desktop-file-utils, mingw-w64)
set -euo pipefail

profile=${1:-run}
run_packages=(g++ make cmake pkg-config libx11-dev libxft-dev libfontconfig-dev libcap-dev libcap2-bin fontconfig
  fonts-liberation)
test_packages=(clang-format libgtest-dev libgmock-dev libxcomposite-dev xvfb openbox metacity xfwm4 xfconf dbus-daemon dbus-bin x11-utils imagemagick locales valgrind
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386)

package_packages=(dpkg-dev file librsvg2-bin zip unzip lintian appstream desktop-file-utils man-db
  g++-mingw-w64-i686)

packages=("${run_packages[@]}")
case "$profile" in
  run) ;;
  test) packages+=("${test_packages[@]}") ;;
  package) packages+=("${package_packages[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [run|test|package]" >&2
    exit 2
    ;;
esac

say() { printf 'setup: %s\n' "$*" >&2; }

installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'; }

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  say "this is not a Debian or Ubuntu system; install these by hand: ${packages[*]}"
  exit 1
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
  sudo_cmd=(sudo)
fi
can_be_root() { [ "$(id -u)" -eq 0 ] || [ ${#sudo_cmd[@]} -gt 0 ]; }
as_root() { "${sudo_cmd[@]}" "$@"; }

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  if ! can_be_root; then
    say "cannot install (not root, no sudo); as root, run:"
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
      printf '  dpkg --add-architecture i386 && ' >&2
    else
      printf '  ' >&2
    fi
    printf 'apt-get update && apt-get install --no-install-recommends %s\n' "${missing[*]}" >&2
    exit 1
  fi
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
  if ! can_be_root; then
    say "cannot generate the de_DE.UTF-8 locale (not root, no sudo); as root, run: locale-gen de_DE.UTF-8"
    exit 1
  fi
  say "generating the de_DE.UTF-8 locale"
  if [ -f /etc/locale.gen ] && grep -q 'de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    as_root locale-gen
  else
    as_root locale-gen de_DE.UTF-8
  fi
fi
