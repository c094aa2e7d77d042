#!/usr/bin/env bash
# Installs what building (and, with "test", testing) zarncpu needs on Debian
# or Ubuntu, and nothing that is already there.
#   scripts/setup.sh run    compiler, CMake, X11/Xft/fontconfig, Wayland (client
#                           library, protocols, scanner), cairo, libdbus,
#                           libxkbcommon, fonts
#   scripts/setup.sh test   the above, plus GoogleTest, Xvfb, openbox, metacity,
#                           xfwm4, at-spi2-core with pyatspi, and Orca with
#                           speech-dispatcher and espeak-ng (the screen-reader
#                           tests), the Wayland compositors weston, sway,
#                           mutter and KWin (with its Breeze frames) with grim
#                           and xdotool, libadwaita's demo to hold our bar
#                           against, the desktop portal (xdg-desktop-portal,
#                           its GTK backend, gsettings), the de_DE.UTF-8 locale,
#                           mingw-w64 and Wine (64-bit, 32-bit and its fonts; qemu-user-static
#                           where the kernel runs no 32-bit code)
#   scripts/setup.sh package  the run set, plus what builds and checks the .deb
#                           and the Windows zip (dpkg-dev, rsvg-convert, zip,
#                           lintian, appstream, desktop-file-utils, mandoc,
#                           dpkg-repack, mingw-w64)
#   scripts/setup.sh stress   the test set and stress-ng, for scripts/stress_tests.sh
#   scripts/setup.sh reproducible  the package set and diffoscope, which shows
#                           where two builds differ
set -euo pipefail

profile=${1:-run}
run_packages=(g++ make cmake pkg-config libx11-dev libxft-dev libfontconfig-dev libcap-dev libcap2-bin fontconfig
  fonts-liberation libwayland-dev wayland-protocols libwayland-bin libcairo2-dev libdbus-1-dev libxkbcommon-dev)
test_packages=(clang-format-19 libgtest-dev libgmock-dev libxcomposite-dev xvfb openbox metacity xfwm4 xfconf dbus-daemon dbus-bin at-spi2-core python3-pyatspi python3-gi x11-utils locales valgrind
  fonts-dejavu-core fonts-dejavu-extra fonts-urw-base35
  weston sway grim mutter kwin-wayland kwin-style-breeze xdotool libadwaita-1-examples
  orca speech-dispatcher speech-dispatcher-espeak-ng speech-dispatcher-audio-plugins libao4 espeak-ng
  gir1.2-atspi-2.0
  xdg-desktop-portal xdg-desktop-portal-gtk gsettings-desktop-schemas libglib2.0-bin
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 wine wine64 fonts-wine)

# The reading's narrow face: in fonts-liberation up to Debian 12, in a
# package of its own from Debian 13 on (which fonts-liberation only
# recommends).
if apt-cache show fonts-liberation-sans-narrow >/dev/null 2>&1; then
  run_packages+=(fonts-liberation-sans-narrow)
fi

package_packages=(dpkg-dev file librsvg2-bin zip unzip lintian appstream desktop-file-utils man-db mandoc
  dpkg-repack g++-mingw-w64-i686-win32)

# Whether this kernel runs 32-bit x86 code, which some virtual machines'
# do not: a static 32-bit program of 93 bytes that exits with 0 (the Wine
# tests start the same one). A padding byte of its ELF header is not zero, so
# that no emulator registered with binfmt_misc (a Wine test's, running now)
# runs it instead of the kernel.
kernel_runs_32bit_code() {
  local dir runs=1
  dir=$(mktemp -d)
  printf '\177ELF\1\1\1\0\0\0\0\0\0\0\0\1\2\0\3\0\1\0\0\0\124\200\4\010\064\0\0\0\0\0\0\0\0\0\0\0\064\0\040\0\1\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\0\200\4\010\0\200\4\010\135\0\0\0\135\0\0\0\5\0\0\0\0\020\0\0\270\1\0\0\0\061\333\315\200' >"$dir/exit"
  chmod +x "$dir/exit"
  "$dir/exit" 2>/dev/null && runs=0
  rm -rf "$dir"
  return $runs
}

# The shipped 32-bit program runs under Wine's 32-bit loader and its i386
# libraries (wine32:i386, some 140 MB in a hundred packages) on every machine:
# natively where the kernel runs 32-bit code, and elsewhere under qemu's
# user-mode emulation, which the Wine tests register for themselves.
tests_here() {
  packages+=("${test_packages[@]}" wine32:i386)
  if ! kernel_runs_32bit_code; then packages+=(qemu-user-static); fi
}

packages=("${run_packages[@]}")
case "$profile" in
  run) ;;
  test) tests_here ;;
  package) packages+=("${package_packages[@]}") ;;
  stress)
    tests_here
    packages+=(stress-ng)
    ;;
  reproducible) packages+=("${package_packages[@]}" diffoscope-minimal) ;;
  *)
    echo "usage: scripts/setup.sh [run|test|package|stress|reproducible]" >&2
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

# Waits for another installer (a desktop's daily unattended upgrade) to let
# go of the package database instead of failing at once.
apt_install() {
  say "(apt waits up to 10 minutes for any other installer to finish)"
  as_root apt-get -o DPkg::Lock::Timeout=600 update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "$@"
}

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
  apt_install "${missing[@]}"
fi

if [[ "$profile" == test || "$profile" == stress ]] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  if ! can_be_root; then
    say "cannot make the de_DE.UTF-8 locale (not root, no sudo); as root, run (Debian and Ubuntu):"
    echo "  localedef -i de_DE -f UTF-8 de_DE.UTF-8" >&2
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
