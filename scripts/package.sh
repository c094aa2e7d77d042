#!/usr/bin/env bash
# Builds what a user installs, into dist/:
#   zarncpu_<version>-1_amd64.deb   the Linux program as a Debian package
#   zarncpu-<version>-win32.zip     the 32-bit Windows program, its licence and a README
#   SHA256SUMS                      for both
# Installs what it needs first, like the other scripts.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh package
# As dpkg-buildpackage does: the modes of every file and folder made here,
# and so those recorded in the .deb and the zip, do not depend on the caller's.
umask 022
jobs=$(nproc)
# The same commit gives the same files, bit for bit: every time stamp in them
# is the last commit's (CPack honours SOURCE_DATE_EPOCH for the .deb's).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH
rm -rf dist
mkdir -p dist

cmake --preset package >/dev/null
cmake --build --preset package -j"$jobs"
cpack --preset package >/dev/null
rm -rf dist/_CPack_Packages
deb=$(ls dist/zarncpu_*_amd64.deb)
version=$(dpkg-deb -f "$deb" Version)
version=${version%-*}

# The Windows program: the cross build inside build/ where scripts/test.sh
# configured one (the same Release build of the same toolchain), so that CI
# builds it once; otherwise a tree of its own.
if [ -n "${ZARNCPU_WINDOWS_EXE:-}" ]; then
  # Built already by the caller, who is still using its tree.
  exe=$ZARNCPU_WINDOWS_EXE
elif [ -f build/CMakeCache.txt ] && grep -q '^ZARNCPU_MINGW_i686:FILEPATH=/' build/CMakeCache.txt; then
  cmake --build build --target zarncpu_windows_i686 -j"$jobs"
  exe=build/windows-i686/zarncpu.exe
else
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 --target zarncpu -j"$jobs"
  exe=build-win32/zarncpu.exe
fi
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
folder="$staging/zarncpu-$version-win32"
mkdir -p "$folder"
cp "$exe" "$folder/"
# Windows' own tools expect CRLF line ends in text files.
sed 's/$/\r/' LICENSE >"$folder/LICENSE.txt"
sed 's/$/\r/' packaging/windows/README.txt | sed "s/@VERSION@/$version/" >"$folder/README.txt"
# Fixed times, modes and order, so the same source gives the same zip: zip
# stores local times, so the times are taken in UTC.
chmod 755 "$folder"
chmod 644 "$folder"/*
touch -d "@$SOURCE_DATE_EPOCH" "$folder"/* "$folder"
(cd "$staging" && find "zarncpu-$version-win32" -type f | LC_ALL=C sort |
  TZ=UTC zip -q -X -D -@ "$OLDPWD/dist/zarncpu-$version-win32.zip")

(cd dist && sha256sum zarncpu_*.deb zarncpu-*-win32.zip >SHA256SUMS)
ls -l dist
# A .deb needs the C and C++ libraries of the release it was built on or
# later: built on Debian 12 it installs on 12 and 13 alike (CI installs and
# starts it on a fresh Debian 13), built on 13 it needs libc6 2.38 and no
# longer installs on 12.
depends=$(dpkg-deb -f "$deb" Depends)
printf 'package: the .deb needs %s\n' "$depends"
release=$(cut -d. -f1 /etc/debian_version 2>/dev/null || echo unknown)
if [ "$release" != 12 ]; then
  printf 'package: built on Debian %s, not 12: this .deb does not install on older releases;\n' \
    "$(cat /etc/debian_version 2>/dev/null || echo '(not Debian)')"
  printf 'package: release packages are built on Debian 12, the oldest release supported\n'
fi
