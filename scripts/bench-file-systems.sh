#!/usr/bin/env bash
# Times the writing of many new files into one directory (the container
# extraction of a plus edition of small files, bench_name_lookup_bench) on
# each file system a product directory may lie on: ext4, overlayfs, ramfs,
# vfat and a FUSE file system (bindfs over ext4, which the program cannot
# watch and lists instead, as it does NFS and CIFS), beside ext4 and beside
# plain writes of the same files on the same file system. Everything happens inside a private mount namespace
# (unshare -m) on scratch mounts below a fresh scratch directory; nothing else
# is mounted or touched. Needs root (for the mounts); skips with a message
# where it cannot run. Writes its own section of bench/RESULTS.md (between
# the file-systems markers; the rest of the file is left as it is).
#
# Settings (environment):
#   QEL_BENCH_DIR      where the scratch directory is made (default TMPDIR or /tmp)
#   QEL_BENCH_RESULTS  the results file (default bench/RESULTS.md)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
parent=${QEL_BENCH_DIR:-${TMPDIR:-/tmp}}
results=${QEL_BENCH_RESULTS:-$repo/bench/RESULTS.md}
bench=$repo/build-bench/bin/bench_name_lookup_bench

if [ "$(id -u)" -ne 0 ]; then
  echo "bench-file-systems: SKIP, the scratch mounts need root"
  exit 0
fi
if ! command -v unshare > /dev/null; then
  echo "bench-file-systems: SKIP, unshare is missing"
  exit 0
fi
if [ ! -x "$bench" ]; then
  cmake --preset bench > /dev/null
  nice cmake --build --preset bench -j6 --target bench_name_lookup_bench > /dev/null
fi

scratch=$(mktemp -d "$parent/qel-fs-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
out=$scratch/times.txt
: > "$out"

# Inside the namespace: each file system mounted below the scratch directory,
# measured, and unmounted again with the namespace.
unshare -m bash -s "$scratch" "$bench" "$out" <<'INNER'
set -uo pipefail
scratch=$1 bench=$2 out=$3
mount --make-rprivate / 2> /dev/null || true
measure() {  # name directory
  local name=$1 dir=$2 csv
  for files in 6000 12000; do
    csv=$(QEL_BENCH_DIR=$dir "$bench" --benchmark_filter="/$files/" --benchmark_format=csv 2> /dev/null)
    echo "$name $files $(awk -F, '/BM_NewFiles/ { print $3 }' <<< "$csv")" >> "$out"
    echo "$name-plain $files $(awk -F, '/BM_PlainNewFiles/ { print $3 }' <<< "$csv")" >> "$out"
  done
}
mkdir -p "$scratch/ext4" "$scratch/overlay"/{lower,upper,work,merged} "$scratch/ramfs" "$scratch/vfat" "$scratch/fuse"
truncate -s 512M "$scratch/ext4.img"
if mkfs.ext4 -q -F "$scratch/ext4.img" && mount -o loop "$scratch/ext4.img" "$scratch/ext4"; then
  measure ext4 "$scratch/ext4"
else
  echo "ext4 - cannot be mounted here" >> "$out"
fi
if mount -t overlay overlay -o "lowerdir=$scratch/overlay/lower,upperdir=$scratch/overlay/upper,workdir=$scratch/overlay/work" \
    "$scratch/overlay/merged"; then
  measure overlayfs "$scratch/overlay/merged"
else
  echo "overlayfs - cannot be mounted here" >> "$out"
fi
if mount -t ramfs ramfs "$scratch/ramfs"; then
  measure ramfs "$scratch/ramfs"
else
  echo "ramfs - cannot be mounted here" >> "$out"
fi
truncate -s 256M "$scratch/vfat.img"
if command -v mkfs.vfat > /dev/null && mkfs.vfat "$scratch/vfat.img" > /dev/null &&
    mount -o loop "$scratch/vfat.img" "$scratch/vfat" 2> /dev/null; then
  measure vfat "$scratch/vfat"
else
  echo "vfat - cannot be mounted here (no vfat in this kernel, or no mkfs.vfat); scripts/bench-vfat-vm.sh measures it in a VM" >> "$out"
fi
if command -v bindfs > /dev/null && mountpoint -q "$scratch/ext4" && mkdir "$scratch/ext4/fuse-source" &&
    bindfs "$scratch/ext4/fuse-source" "$scratch/fuse"; then
  measure fuse "$scratch/fuse"
  fusermount -u "$scratch/fuse" 2> /dev/null || umount "$scratch/fuse"
else
  echo "fuse - cannot be mounted here (no bindfs, or no FUSE in this kernel)" >> "$out"
fi
INNER

fmt -w 80 << 'INTRO' | python3 "$repo/bench/file_system_table.py" --plain-growth --label "fuse=FUSE (bindfs)" \
  file-systems "$out" "$results" ext4 overlayfs ramfs vfat fuse
## New files in one directory, by file system

The container extraction of 6,000 and 12,000 records of 64 bytes into one
directory (`bench_name_lookup_bench`, `scripts/bench-file-systems.sh`), each
file system a scratch mount in a private mount namespace. Target: 12,000 files
in at most 2x ext4's time, and the time per file not growing with the directory
(12,000 files about twice 6,000). "Plain" is the same files written with one
open, write and close each and no look-up (`BM_PlainNewFiles`): what the file
system itself costs. FUSE is bindfs over ext4; the program cannot watch it and
lists the directory instead, as on NFS and CIFS. Every call on FUSE goes to
the file system's server, so plain writes alone take many times ext4's
extraction there; the extraction (a temporary and a rename per file) is judged
beside them. Where this kernel lacks vfat, `scripts/bench-vfat-vm.sh` measures
it in a VM (the next section).
INTRO
