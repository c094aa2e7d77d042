#!/usr/bin/env bash
# Checks that the packages are reproducible, as the distributions that verify
# theirs build each one twice: builds them again from a fresh clone of the
# same commit, in another folder, later, with another umask, locale and time
# zone, and compares the .deb, the zip and SHA256SUMS with those in dist/ bit
# for bit. Where they differ, diffoscope shows where.
#   scripts/check_reproducible.sh   (uses dist/ from scripts/package.sh, or makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf 'check_reproducible: %s\n' "$*"; }

if ! git diff --quiet HEAD || ! git diff --cached --quiet; then
  say "the working tree has changes that are not committed; the second build is of the commit: commit first"
  exit 1
fi
[ -f dist/SHA256SUMS ] || scripts/package.sh

second=build-reproducible/elsewhere/zarncpu-second
rm -rf build-reproducible
mkdir -p "$(dirname "$second")"
git clone -q --no-hardlinks . "$second"
say "second build in $second (umask 077, de_DE.UTF-8, TZ=Pacific/Chatham)"
(cd "$second" && umask 077 && LC_ALL=de_DE.UTF-8 TZ=Pacific/Chatham env -u ZARNCPU_WINDOWS_EXE scripts/package.sh >/dev/null)

different=()
for file in $(cd dist && ls); do
  cmp -s "dist/$file" "$second/dist/$file" || different+=("$file")
done
if [ ${#different[@]} -eq 0 ]; then
  say "identical: $(cd dist && ls | paste -sd' ' -)"
  (cd dist && cat SHA256SUMS)
  rm -rf build-reproducible
  exit 0
fi
say "DIFFERENT: ${different[*]}"
command -v diffoscope >/dev/null 2>&1 || scripts/setup.sh reproducible >/dev/null
for file in "${different[@]}"; do
  diffoscope --text - "dist/$file" "$second/dist/$file" | head -200 || true
done
exit 1
