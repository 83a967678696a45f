#!/usr/bin/env bash
# Tries the README's two commands on a fresh minimal Debian, as a new developer meets them:
# makes a minimal root of RELEASE with debootstrap (git is the only package added by hand),
# clones this checkout into it (with its uncommitted changes to tracked files), then runs,
# inside chroot with an empty environment (PATH and HOME only, no locale):
#
#   bash scripts/run.sh    with no display it builds the program and stops at "No display",
#                          which counts as its success here
#   CI=true bash scripts/test.sh
#
# and prints the time and result of each. The mounts the tests need (/proc, /sys, /dev,
# /dev/pts, /dev/shm), and any a test made inside the root, are undone whatever happens;
# any process still running in the root is ended first.
#
#   scripts/fresh-root.sh RELEASE [DIR]    RELEASE: bookworm or trixie
#
# DIR (default: a new folder under /var/tmp) must not exist yet. The root is removed after
# a run where both commands succeeded, kept otherwise for a look inside (set
# CADASTRO_KEEP_ROOT=1 to keep it always). Debian's mirror is the one this machine's apt
# uses (/etc/apt/sources.list*), or CADASTRO_MIRROR. Needs root. A trixie run on a loaded
# 2-core machine took 77 minutes: debootstrap 10, run.sh 22, test.sh 45.
set -euo pipefail

usage() {
    echo "usage: $0 bookworm|trixie [DIR]" >&2
    exit 2
}

[[ $# -ge 1 && $# -le 2 ]] || usage
release=$1
case $release in
bookworm | trixie) ;;
*) usage ;;
esac
[[ $(id -u) -eq 0 ]] || {
    echo "$0 needs root (debootstrap, mount, chroot)" >&2
    exit 1
}

checkout=$(cd "$(dirname "$0")/.." && pwd)
root=${2:-$(mktemp -u "/var/tmp/cadastro-$release.XXXXXX")}
[[ ! -e $root ]] || {
    echo "$root already exists: give a new folder" >&2
    exit 1
}
root=$(realpath -m "$root")

# The first Debian archive this machine's apt reads, from one-line (.list) or deb822
# (.sources) entries, leaving out the security archive and disabled entries.
host_mirror() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        if [[ $file == *.sources ]]; then
            # One paragraph per entry: its Types, URIs, Suites and Enabled fields.
            awk -v RS= -F '\n' '{
                types = uris = suites = ""; enabled = "yes"
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^[ \t]*#/) continue
                    split($i, kv, ":[ \t]*"); key = tolower(kv[1]); value = substr($i, index($i, ":") + 1)
                    if (key == "types") types = value
                    else if (key == "uris") uris = value
                    else if (key == "suites") suites = value
                    else if (key == "enabled") enabled = value
                }
                if (types ~ /(^|[ \t])deb([ \t]|$)/ && suites !~ /-security/ && enabled !~ /no/) {
                    split(uris, list, " "); for (u in list) if (list[u] != "") { print list[u]; break }
                }
            }' "$file"
        else
            sed -E -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" | awk '$1 == "deb" && $3 !~ /-security/ { print $2 }'
        fi
    done | head -n 1
}

mirror=${CADASTRO_MIRROR:-$(host_mirror)}
[[ -n $mirror ]] || {
    echo "no Debian archive found in /etc/apt/sources.list*: set CADASTRO_MIRROR" >&2
    exit 1
}

if ! command -v debootstrap >/dev/null; then
    echo "Installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

# The processes whose root folder is the fresh root: those this script started there.
processes_in_root() {
    local link
    for link in /proc/[0-9]*/root; do
        if [[ $(readlink "$link" 2>/dev/null) == "$root" ]]; then
            link=${link#/proc/}
            echo "${link%/root}"
        fi
    done
}

# Ends whatever still runs inside the root (a server or Xvfb left by a failed run), then
# undoes the mounts, innermost first.
release_root() {
    local pid
    for pid in $(processes_in_root); do
        kill "$pid" 2>/dev/null || true
    done
    sleep 1
    for pid in $(processes_in_root); do
        kill -KILL "$pid" 2>/dev/null || true
    done
    # Ours, and any a test made there (ip netns binds /run/netns onto itself), deepest first.
    local mount
    for mount in $(mounts_in_root | sort -r); do
        umount "$mount" 2>/dev/null || umount -l "$mount"
    done
}

# The mount points inside the root.
mounts_in_root() {
    findmnt -rn -o TARGET | awk -v inside="$root/" 'index($0, inside) == 1'
}

mounted() {
    [[ -n $(mounts_in_root) ]]
}

results=()
outcome=1
finish() {
    release_root
    echo
    echo "== $release, $root"
    local line
    for line in "${results[@]}"; do
        echo "$line"
    done
    if [[ $outcome -eq 0 && -z ${CADASTRO_KEEP_ROOT:-} ]] && ! mounted; then
        rm -rf --one-file-system "$root"
        echo "root removed"
    else
        echo "root kept: $root (logs in $root/root/*.log; remove it with rm -rf --one-file-system)"
    fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

echo "== debootstrap $release from $mirror into $root"
start=$(date +%s)
debootstrap --variant=minbase --include=git "$release" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
    tail -n 20 "$root.debootstrap.log" >&2
    echo "debootstrap failed (log: $root.debootstrap.log)" >&2
    exit 1
}
mv "$root.debootstrap.log" "$root/root/debootstrap.log"
results+=("debootstrap: $(($(date +%s) - start)) s")

echo "== cloning $checkout"
git clone --quiet --no-hardlinks "$checkout" "$root/root/cadastro"
git -C "$root/root/cadastro" checkout --quiet --detach "$(git -C "$checkout" rev-parse HEAD)"
if ! git -C "$checkout" diff --quiet HEAD; then
    echo "(with the uncommitted changes to tracked files)"
    git -C "$checkout" diff --binary HEAD | git -C "$root/root/cadastro" apply --whitespace=nowarn
fi

mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
# /dev is the machine's own; as a slave mount, what is mounted below it here (the shared
# memory of the root) does not reach the machine's /dev.
mount --bind /dev "$root/dev"
mount --make-slave "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"

# Runs a command line in the checkout inside the root, with a clean environment; its
# output goes to the terminal and to $root/root/NAME.log. Prints the time it took.
inside() {
    local name=$1 command=$2 status=0 started
    started=$(date +%s)
    echo "== $command"
    chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        bash -c "cd /root/cadastro && $command" 2>&1 | tee "$root/root/$name.log" || status=$?
    elapsed=$(($(date +%s) - started))
    return "$status"
}

elapsed=0
outcome=0
status=0
inside run "bash scripts/run.sh" || status=$?
if [[ $status -eq 1 ]] && tail -n 1 "$root/root/run.log" | grep -q '^No display'; then
    results+=("run.sh:  passed in ${elapsed} s (built, stopped at \"No display\")")
else
    results+=("run.sh:  FAILED in ${elapsed} s (status $status)")
    outcome=1
fi

status=0
inside test "CI=true bash scripts/test.sh" || status=$?
if [[ $status -eq 0 ]]; then
    results+=("test.sh: passed in ${elapsed} s")
else
    results+=("test.sh: FAILED in ${elapsed} s (status $status)")
    outcome=1
fi
exit "$outcome"
