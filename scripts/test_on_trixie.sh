#!/usr/bin/env bash
# Runs the README's test command (or the command given) on a fresh Debian 13
# (trixie) system: made with debootstrap in a folder, with a clone of this
# commit in its /root/src, entered with chroot. Needs root and debootstrap;
# where either is missing it says so and fails, since a release not tested is
# not a pass.
#   sudo scripts/test_on_trixie.sh                 make, test, remove the system
#   sudo scripts/test_on_trixie.sh CMD [ARG...]    run CMD in /root/src instead
# The clone gets this tree's dist/ (scripts/package.sh's), where there is one.
# The system is made in build-trixie/ and removed after;
# ZARNCPU_TRIXIE_ROOT=DIR keeps it in DIR instead and reuses it (and the
# clone's build trees) on the next run: the clone is brought to this commit.
# ZARNCPU_TRIXIE_MIRROR names the Debian mirror (the machine's own by default).
#
# Everything runs in mount and process namespaces of its own: the system's
# /proc is new, its /sys and /dev are bound from the machine's (slaves, so
# that nothing done inside reaches the machine), and all of it is unmounted on
# the way out. Should it be killed outright (kill -9 of its process group),
# unshare's child, process 1 of the namespace, goes with it, and the kernel
# then ends every process left in the namespace (a Wine server, a session
# bus) and drops its mounts: nothing stays mounted or running on the machine,
# only the system's folder in build-trixie/.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf 'test_on_trixie: %s\n' "$*" >&2; }

# Inside the namespaces (process 1 of its own): mount, chroot, unmount.
if [ "${1:-}" = --inside ]; then
  root=$2
  shift 2
  mounted=()
  undo() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R "${mounted[i]}" 2>/dev/null || umount -lR "${mounted[i]}"; done
    mounted=()
  }
  trap undo EXIT
  trap 'exit 130' INT TERM HUP
  # The system's / a mount point, as a booted system's is: the Wine tests
  # make it private in namespaces of their own to mount binfmt_misc.
  mount --bind "$root" "$root" && mounted+=("$root")
  mount --make-private "$root"
  mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  for dir in sys dev; do
    mount --rbind "/$dir" "$root/$dir" && mounted+=("$root/$dir")
    mount --make-rslave "$root/$dir"
  done
  status=0
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM="${TERM:-dumb}" LANG=C.UTF-8 ZARNCPU_SOAK_SECONDS="${ZARNCPU_SOAK_SECONDS:-}" \
    http_proxy="${http_proxy:-}" https_proxy="${https_proxy:-}" \
    /bin/bash -c 'cd /root/src && exec "$@"' bash "$@" || status=$?
  exit "$status"
fi

if [ "$(id -u)" -ne 0 ]; then
  say "cannot make a Debian 13 system: this needs root (debootstrap, chroot, mounts)"
  exit 1
fi
if ! command -v debootstrap >/dev/null 2>&1; then
  say "cannot make a Debian 13 system: debootstrap is missing (apt-get install debootstrap)"
  exit 1
fi
if [ ! -e /usr/share/debootstrap/scripts/trixie ]; then
  say "cannot make a Debian 13 system: this debootstrap does not know trixie"
  exit 1
fi

# The mirror this machine's own apt uses, where it names one.
mirror=${ZARNCPU_TRIXIE_MIRROR:-}
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null |
    grep -oE 'https?://[^ ]+/debian/?( |$)' | grep -v security | head -1 | tr -d ' ' || true)
  mirror=${mirror:-http://deb.debian.org/debian}
fi

keep=${ZARNCPU_TRIXIE_ROOT:-}
if [ -n "$keep" ]; then
  root=$(realpath -m "$keep")
else
  # In the build folders rather than /tmp, which may be memory: the system
  # takes some 5 GB once the tests' packages are in.
  mkdir -p build-trixie
  root=$(mktemp -d "$PWD/build-trixie/system.XXXXXX")
  # The system's / as any system's: the tests run programs as nobody.
  chmod 755 "$root"
fi
# The system goes with the script unless it is to be kept; its mounts were
# never on the machine's side, so this removes only its own files.
cleanup() {
  [ -n "$keep" ] || rm -rf --one-file-system "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

started=$(date +%s)
if [ -f "$root/etc/debian_version" ] && [ -x "$root/bin/bash" ]; then
  say "reusing the Debian $(cat "$root/etc/debian_version") system in $root"
else
  say "making a fresh Debian 13 system in $root from $mirror"
  # With git, which whoever cloned the project has.
  if ! unshare --mount --propagation private debootstrap --include=git trixie "$root" "$mirror" \
    >"$root.debootstrap.log" 2>&1; then
    tail -20 "$root.debootstrap.log" >&2
    say "cannot make a Debian 13 system: debootstrap failed (log above)"
    exit 1
  fi
  rm -f "$root.debootstrap.log"
fi
version=$(cat "$root/etc/debian_version")
case "$version" in
  13* | trixie*) ;;
  *)
    say "$root holds Debian $version, not 13"
    exit 1
    ;;
esac

# This commit, cloned into the system (changes not committed are not in it).
commit=$(git rev-parse HEAD)
git diff --quiet HEAD || say "the working tree has changes that are not committed; testing $commit"
if [ -d "$root/root/src/.git" ]; then
  git -C "$root/root/src" fetch -q "$PWD" "$commit"
  git -C "$root/root/src" checkout -q -f --detach "$commit"
else
  git clone -q --no-hardlinks "$PWD" "$root/root/src"
  git -C "$root/root/src" checkout -q --detach "$commit"
fi
# The packages built here (on Debian 12, as releases are), for a check of
# them as a Debian 13 user installs them.
rm -rf "$root/root/src/dist"
[ -d dist ] && cp -r dist "$root/root/src/dist"
cp /etc/resolv.conf "$root/etc/resolv.conf"
say "made in $(($(date +%s) - started)) s; running in /root/src at ${commit:0:12}: ${*:-scripts/test.sh}"

[ $# -gt 0 ] || set -- scripts/test.sh
status=0
unshare --mount --propagation private --pid --fork --kill-child "$PWD/scripts/test_on_trixie.sh" --inside "$root" "$@" ||
  status=$?
say "Debian $version: exit code $status after $(($(date +%s) - started)) s"
exit "$status"
