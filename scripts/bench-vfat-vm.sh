#!/usr/bin/env bash
# Times the writing of many new files into one directory (the container
# extraction of a plus edition of small files, bench_name_lookup_bench) on vfat
# and, beside it, on ext4, both inside one small virtual machine whose kernel
# has vfat: for a host kernel without it, where scripts/bench-file-systems.sh
# cannot measure vfat. Both file systems are loop images on a tmpfs of the VM,
# so their times can be compared with each other (not with the host's).
#
# The VM is a Debian kernel (its package downloaded and unpacked, never
# installed) with an initramfs of busybox, the modules for loop, vfat and ext4,
# the host's mke2fs and the benchmark with its libraries; its /init measures
# and powers off, and the times come back on the serial console. Uses KVM when
# /dev/kvm can be opened and the VM boots under it (a paravirtual KVM for
# nested guests boots only kernels made for it), else TCG: far slower, still
# sound for the ratios within the table.
# Everything but the download cache lies in a scratch directory removed on
# exit. Needs root (apt-get); skips with a message where it cannot run. Writes
# its own section of bench/RESULTS.md (between the file-systems-vm markers; the
# rest of the file is left as it is).
#
# Settings (environment):
#   QEL_BENCH_DIR      where the scratch directory is made (default TMPDIR or /tmp)
#   QEL_BENCH_RESULTS  the results file (default bench/RESULTS.md)
#   QEL_VM_CACHE       the downloaded and unpacked packages, kept for later runs
#                      (default ${XDG_CACHE_HOME:-$HOME/.cache}/qel-bench-vm)
#   QEL_VM_TIMEOUT     seconds the VM may run (default 900 with KVM, 3600 without)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
parent=${QEL_BENCH_DIR:-${TMPDIR:-/tmp}}
results=${QEL_BENCH_RESULTS:-$repo/bench/RESULTS.md}
cache=${QEL_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qel-bench-vm}
bench=$repo/build-bench/bin/bench_name_lookup_bench
marker=@@qel-vm@@

skip() {
  echo "bench-vfat-vm: SKIP, $*"
  exit 0
}

if [ "$(id -u)" -ne 0 ]; then
  skip "installing qemu and downloading the VM's kernel need root"
fi
if [ "$(uname -m)" != x86_64 ]; then
  skip "the VM is an x86-64 Debian kernel and this machine is $(uname -m)"
fi
for tool in apt-get apt-cache dpkg-deb ldd python3 gzip; do
  command -v "$tool" > /dev/null || skip "$tool is missing"
done
mke2fs=$(command -v mke2fs || true)
[ -n "$mke2fs" ] || skip "mke2fs (e2fsprogs) is missing: the ext4 image of the VM is made with it"
if ! command -v qemu-system-x86_64 > /dev/null; then
  echo "bench-vfat-vm: installing qemu-system-x86"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends qemu-system-x86 > /dev/null ||
    skip "qemu-system-x86 cannot be installed"
  command -v qemu-system-x86_64 > /dev/null || skip "qemu-system-x86_64 is missing after installing qemu-system-x86"
fi
if [ ! -x "$bench" ]; then
  cmake --preset bench > /dev/null
  nice cmake --build --preset bench -j2 --target bench_name_lookup_bench > /dev/null
fi

# The kernel and busybox: downloaded once into the cache and unpacked there.
# The package of the kernel is the concrete one the meta-package names today.
kernel_package=$(apt-cache depends linux-image-amd64 2> /dev/null |
  awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }')
[ -n "$kernel_package" ] || skip "the package list names no kernel for linux-image-amd64 (apt-get update?)"
kernel_root=$cache/$kernel_package
busybox_root=$cache/busybox-static
mkdir -p "$cache"
for package in "$kernel_package" busybox-static; do
  if [ ! -f "$cache/$package/.unpacked" ]; then
    echo "bench-vfat-vm: downloading $package"
    rm -rf "${cache:?}/$package" "$cache/download"
    mkdir -p "$cache/download"
    # apt's download user may not write to the cache: the download is made as root.
    (cd "$cache/download" && apt-get download -q "$package" > /dev/null 2>&1) ||
      skip "$package cannot be downloaded"
    dpkg-deb -x "$cache"/download/*.deb "$cache/$package"
    rm -rf "$cache/download"
    touch "$cache/$package/.unpacked"
  fi
done
busybox=$busybox_root/bin/busybox
kernel_image=$(ls "$kernel_root"/boot/vmlinuz-* 2> /dev/null | head -n 1)
[ -n "$kernel_image" ] && [ -x "$busybox" ] || skip "the unpacked packages in $cache are incomplete; remove it and run again"
kernel_version=${kernel_image##*/vmlinuz-}
modules=$kernel_root/lib/modules/$kernel_version
# The package carries no modules.dep (its installation makes it): made here, in the cache.
[ -s "$modules/modules.dep" ] || "$busybox" depmod -b "$kernel_root" "$kernel_version"

scratch=$(mktemp -d "$parent/qel-vfat-vm-XXXXXX")
vm=
trap '[ -z "$vm" ] || kill "$vm" 2> /dev/null; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
root=$scratch/initramfs
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,etc,proc,sys,dev,mnt/vfat,mnt/ext4,scratch,bench,host} "$root/lib/modules/$kernel_version"

# A program and the shared libraries it needs, each at the path the loader looks for it.
copy_program() {  # program destination
  cp -L "$1" "$root$2"
  local library
  for library in $(ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'); do
    mkdir -p "$root$(dirname "$library")"
    [ -e "$root$library" ] || cp -L "$library" "$root$library"
  done
}
copy_program "$bench" /bench/bench_name_lookup_bench
copy_program "$mke2fs" /host/mke2fs
[ ! -f /etc/mke2fs.conf ] || cp /etc/mke2fs.conf "$root/etc/"
cp "$busybox" "$root/bin/busybox"

# The modules for a vfat and an ext4 loop image, with what each depends on
# (modules.dep lists that whole); crc32c is asked for by name (ext4 and jbd2
# checksums), not by symbol, so it is named here.
wanted="loop fat vfat nls_cp437 nls_ascii nls_utf8 nls_iso8859-1 crc32c_generic crc32c-intel crc16 mbcache jbd2 ext4"
load_order=
for name in $wanted; do
  line=$(grep -E "(^|/)$name\.ko(\.[a-z]+)?:" "$modules/modules.dep" || true)
  if [ -z "$line" ]; then
    grep -qE "(^|/)$name\.ko" "$modules/modules.builtin" 2> /dev/null ||
      echo "bench-vfat-vm: note, $kernel_version has no module $name"
    continue
  fi
  # The dependencies are loaded first, the deepest one first.
  for path in $(echo "${line#*:}" | tr ' ' '\n' | tac) "${line%%:*}"; do
    case " $load_order " in *" ${path%.ko*}.ko "*) continue ;; esac
    mkdir -p "$root/lib/modules/$kernel_version/$(dirname "$path")"
    # busybox insmod takes a plain module only: a compressed one is unpacked here.
    case $path in
      *.ko.xz) "$busybox" xz -dc "$modules/$path" > "$root/lib/modules/$kernel_version/${path%.xz}" ;;
      *.ko.gz) gzip -dc "$modules/$path" > "$root/lib/modules/$kernel_version/${path%.gz}" ;;
      *.ko.zst) zstd -q -dc "$modules/$path" > "$root/lib/modules/$kernel_version/${path%.zst}" ||
        skip "the kernel's modules are compressed with zstd and zstd is missing" ;;
      *) cp "$modules/$path" "$root/lib/modules/$kernel_version/$path" ;;
    esac
    load_order="$load_order ${path%.ko*}.ko"
  done
done
echo "$load_order" | tr ' ' '\n' | sed '/^$/d' > "$root/modules.load"

cat > "$root/init" <<INIT
#!/bin/busybox sh
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs -o size=1536m scratch /scratch
say() { echo "$marker \$*"; }
while read -r module; do
  insmod "/lib/modules/$kernel_version/\$module" 2> /dev/null || say "note module \$module not loaded"
done < /modules.load
say kernel "\$(uname -r)"
say cpus "\$(nproc)"
measure() {  # name directory
  QEL_BENCH_DIR=\$2 TMPDIR=/scratch /bench/bench_name_lookup_bench --benchmark_filter='/(6000|12000)/' \
    --benchmark_format=csv 2> /dev/null | sed -n "/^\"BM_/s/^/$marker csv \$1 /p"
}
truncate -s 256M /scratch/vfat.img
if mkdosfs /scratch/vfat.img > /dev/null && mount -t vfat -o loop /scratch/vfat.img /mnt/vfat; then
  say fat-type "\$(dd if=/scratch/vfat.img bs=1 skip=82 count=8 2> /dev/null)"
  say progress vfat
  measure vfat /mnt/vfat
  umount /mnt/vfat
else
  say missing vfat the image cannot be made or mounted in the VM
fi
rm -f /scratch/vfat.img
truncate -s 512M /scratch/ext4.img
if /host/mke2fs -t ext4 -q -F /scratch/ext4.img && mount -t ext4 -o loop /scratch/ext4.img /mnt/ext4; then
  say progress ext4
  measure ext4 /mnt/ext4
  umount /mnt/ext4
else
  say missing ext4 the image cannot be made or mounted in the VM
fi
say done
sync
poweroff -f
INIT
chmod +x "$root/init"
(cd "$root" && find . | LC_ALL=C sort | "$busybox" cpio -o -H newc 2> /dev/null | gzip -1) > "$scratch/initramfs.gz"

console=$scratch/console.txt
# Runs the VM until it powers off, showing its progress. Returns 2 where the
# VM's /init has not spoken within boot_limit seconds (a KVM that cannot run
# a stock kernel, such as a paravirtual one for nested guests, hangs early).
run_vm() {  # seconds boot_limit qemu-options...
  local seconds=$1 boot_limit=$2 waited=0 shown=0 lines
  shift 2
  : > "$console"
  timeout "$seconds" qemu-system-x86_64 "$@" -m 2048 -smp 2 -display none -monitor none -no-reboot \
    -nodefaults -serial "file:$console" -kernel "$kernel_image" -initrd "$scratch/initramfs.gz" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1" 2>> "$scratch/qemu.txt" &
  vm=$!
  while kill -0 "$vm" 2> /dev/null; do
    sleep 1
    waited=$((waited + 1))
    lines=$(tr -d '\r' < "$console" | grep -c "^$marker " || true)
    if [ "$lines" -eq 0 ] && [ "$waited" -ge "$boot_limit" ]; then
      kill "$vm" 2> /dev/null || true
      wait "$vm" 2> /dev/null || true
      vm=
      return 2
    fi
    if [ "$lines" -gt "$shown" ]; then
      tr -d '\r' < "$console" | grep "^$marker " | sed -n "$((shown + 1)),${lines}p" |
        sed -n "s/^$marker progress \(.*\)/bench-vfat-vm: measuring \1 (${waited} s after the start)/p"
      shown=$lines
    fi
  done
  wait "$vm" 2> /dev/null || true
  vm=
}

status=2
kvm_failed=
if (exec 3<> /dev/kvm) 2> /dev/null; then
  accel=kvm
  echo "bench-vfat-vm: booting $kernel_version with KVM"
  run_vm "${QEL_VM_TIMEOUT:-900}" 60 -enable-kvm -cpu host && status=0 || status=$?
  [ "$status" -ne 2 ] || kvm_failed=yes
  [ "$status" -ne 2 ] || echo "bench-vfat-vm: the VM's /init did not start within 60 s under this host's KVM; emulating it instead (TCG)"
fi
if [ "$status" -eq 2 ]; then
  accel=tcg
  timeout=${QEL_VM_TIMEOUT:-3600}
  echo "bench-vfat-vm: booting $kernel_version under TCG (at most $timeout s)"
  run_vm "$timeout" "$timeout" -accel tcg -cpu max || true
fi
tr -d '\r' < "$console" > "$scratch/console.lf"
if ! grep -q "^$marker done" "$scratch/console.lf"; then
  echo "bench-vfat-vm: the VM stopped before it was done; qemu said, and the VM's console:" >&2
  cat "$scratch/qemu.txt" >&2
  tail -n 40 "$scratch/console.lf" >&2
  exit 1
fi
grep "^$marker note" "$scratch/console.lf" | sed "s/^$marker note /bench-vfat-vm: note, /" || true

# The times as the table writer reads them: "name files milliseconds".
out=$scratch/times.txt
awk -v marker="$marker" -F, '
  $0 ~ "^" marker " missing " { split($0, word, " "); sub("^" marker " missing " word[3] " ", ""); print word[3] " - " $0; next }
  $0 ~ "^" marker " csv " {
    split($1, head, " "); name = head[3]; bench = head[4]; gsub(/"/, "", bench)
    split(bench, part, "/"); files = part[2]; unit = $5
    ms = $3 * (unit == "s" ? 1000 : unit == "us" ? 0.001 : unit == "ns" ? 0.000001 : 1)
    if (part[1] ~ /^BM_PlainNewFiles/) name = name "-plain"
    if ($9 == "true" || $3 == "") { msg = $10; gsub(/"/, "", msg); print name " - the benchmark failed with " files " files: " msg; next }
    print name, files, ms
  }' "$scratch/console.lf" > "$out"
vm_kernel=$(sed -n "s/^$marker kernel //p" "$scratch/console.lf")
fat_type=$(sed -n "s/^$marker fat-type //p" "$scratch/console.lf" | tr -d ' ')

echo "bench-vfat-vm: the times in milliseconds:"
sed 's/^/  /' "$out"
if [ "$accel" = kvm ]; then
  how="under KVM"
else
  why="no KVM here"
  [ -z "$kvm_failed" ] || why="this host's KVM cannot boot it"
  how="emulated by TCG ($why), so every time is far above the host's and only the
ratios within the table tell"
fi
fmt -w 80 <<INTRO | python3 "$repo/bench/file_system_table.py" --after file-systems --plain-growth \
  file-systems-vm "$out" "$results" vfat ext4
## New files in one directory: vfat beside ext4 in a VM

The same extraction of 6,000 and 12,000 records of 64 bytes into one directory
(\`bench_name_lookup_bench\`, \`scripts/bench-vfat-vm.sh\`) on vfat, for a host whose
kernel lacks it: both file systems are loop images on a tmpfs inside one virtual
machine (Debian kernel $vm_kernel, 2 CPUs, 2 GiB) run
$how. The vfat image is a 256 MiB ${fat_type:-FAT} made by busybox mkdosfs, the ext4
image 512 MiB made by mke2fs. "Plain" is the same files written with no look-up
(\`BM_PlainNewFiles\`): a FAT directory is an unsorted list, so vfat itself
searches the whole directory for every name it creates or renames, and its
time per file grows with the directory whatever writes the files.
INTRO
