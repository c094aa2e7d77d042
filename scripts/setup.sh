#!/usr/bin/env bash
# Installs what building (and, with "test", testing) zarncpu needs on Debian
# or Ubuntu, and nothing that is already there.
#   scripts/setup.sh run    compiler, CMake, X11/Xft/fontconfig, Wayland (client
#                           library, protocols, scanner), cairo, libdbus, fonts
#   scripts/setup.sh test   the above, plus GoogleTest, Xvfb, openbox, metacity,
#                           xfwm4, at-spi2-core with pyatspi (the screen-reader
#                           tests), the Wayland compositors weston, sway,
#                           mutter and KWin with grim and xdotool, the de_DE.UTF-8
#                           locale, mingw-w64 and Wine (64-bit and its fonts,
#                           and 32-bit where the kernel runs 32-bit code)
#   scripts/setup.sh package  the run set, plus what builds and checks the .deb
#                           and the Windows zip (dpkg-dev, rsvg-convert, zip,
#                           lintian, appstream, desktop-file-utils, dpkg-repack,
#                           mingw-w64)
#   scripts/setup.sh stress   the test set and stress-ng, for scripts/stress_tests.sh
#   scripts/setup.sh reproducible  the package set and diffoscope, which shows
#                           where two builds differ
set -euo pipefail

profile=${1:-run}
run_packages=(g++ make cmake pkg-config libx11-dev libxft-dev libfontconfig-dev libcap-dev libcap2-bin fontconfig
  fonts-liberation libwayland-dev wayland-protocols libwayland-bin libcairo2-dev libdbus-1-dev)
test_packages=(clang-format libgtest-dev libgmock-dev libxcomposite-dev xvfb openbox metacity xfwm4 xfconf dbus-daemon dbus-bin at-spi2-core python3-pyatspi python3-gi x11-utils locales valgrind
  fonts-dejavu-core
  weston sway grim mutter kwin-wayland xdotool
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 wine wine64 fonts-wine)

package_packages=(dpkg-dev file librsvg2-bin zip unzip lintian appstream desktop-file-utils man-db
  dpkg-repack g++-mingw-w64-i686-win32)

# Whether this kernel runs 32-bit x86 code, which some virtual machines'
# do not: a static 32-bit program of three instructions that exits with 0,
# made with the 64-bit binutils. Where it cannot be made, as if it did.
kernel_runs_32bit_code() {
  command -v as >/dev/null 2>&1 && command -v ld >/dev/null 2>&1 || return 0
  local dir runs=0
  dir=$(mktemp -d)
  printf '.globl _start\n_start:\n movl $1, %%eax\n xorl %%ebx, %%ebx\n int $0x80\n' >"$dir/exit.s"
  if as --32 -o "$dir/exit.o" "$dir/exit.s" 2>/dev/null && ld -m elf_i386 -o "$dir/exit" "$dir/exit.o" 2>/dev/null; then
    "$dir/exit" 2>/dev/null || runs=1
  fi
  rm -rf "$dir"
  return $runs
}

# Wine's 32-bit side runs the shipped 32-bit program only where the kernel
# runs 32-bit code: elsewhere Wine never lays out a prefix's 32-bit system
# folder, so the program cannot start even under an emulator, and wine32 with
# the i386 libraries it brings (some 140 MB in a hundred packages) would be of
# no use.
tests_here() {
  packages+=("${test_packages[@]}")
  if kernel_runs_32bit_code; then packages+=(wine32:i386); fi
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
