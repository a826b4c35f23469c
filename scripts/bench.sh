#!/usr/bin/env bash
# Times the upgrade beside the tools a user would use instead, in one run, on
# three plus editions (the main one of QEL_BENCH_MB, 8,000 small files and a
# few large ones, and many files of 2 KiB in one directory):
#   1. the whole upgrade: the real upgr62.exe in tmux at 80 x 25, keys sent as
#      a user types them, from the "y" of the disk-space question to the
#      durable end (the plus files synced, qel.vrs renamed into place and
#      synced; the success box shows just before);
#   2. unzip -o of one ZIP (deflate) of the same plus files, then sync;
#   3. cp -r of the plus files, then sync;
#   4. the four-write floor: the bytes of qel62pls.cod, qel62pls.zip,
#      qel62pls.cab and the plus files written with one large sequential
#      write each, the three temporaries removed, then sync;
#   5. the unattended upgrade, ./upgr62.exe --unattended from its start to
#      its end (the same durable end, without screens), beside (1);
# several rounds, the four in a rotating order. Then the four stages one by
# one beside cp and unzip (bench_upgrade_stages_bench), the container
# extraction's system calls beside cp -r's (strace -c), the installer's
# start-up beside whiptail, its CPU use while it waits for a key, and the Google
# Benchmark hot loops. Prints the figures and writes them to bench/RESULTS.md
# (everything above its analysis marker; the analysis below it is kept).
#
# Page caches cannot be dropped without privileges this needs not have, so
# every figure is warm: the inputs are in memory, and before each timed run
# the writes of the one before are flushed (sync).
#
# Settings (environment):
#   QEL_BENCH_MB      size of the plus edition in MiB (default 1024)
#   QEL_BENCH_ROUNDS  rounds of each measurement (default 5)
#   QEL_BENCH_SMALL_MB  size of the edition of 8,000 small files (default 256)
#   QEL_BENCH_FLAT_FILES  files of 2 KiB in the one-directory edition (default 50000)
#   QEL_BENCH_STAGE_ROUNDS  repetitions of each stage (default 5)
#   QEL_BENCH_DIR     where the scratch directory is made (default TMPDIR or /tmp);
#                     it must be on the disk to be measured
#   QEL_BENCH_RESULTS the results file (default bench/RESULTS.md)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
mb=${QEL_BENCH_MB:-1024}
rounds=${QEL_BENCH_ROUNDS:-5}
small_mb=${QEL_BENCH_SMALL_MB:-256}
flat_files=${QEL_BENCH_FLAT_FILES:-50000}
stage_rounds=${QEL_BENCH_STAGE_ROUNDS:-5}
parent=${QEL_BENCH_DIR:-${TMPDIR:-/tmp}}
results=${QEL_BENCH_RESULTS:-$repo/bench/RESULTS.md}
bin=$repo/build-bench/bin

fail() {
  echo "bench: $*" >&2
  exit 1
}

[[ $mb =~ ^[0-9]+$ ]] && ((mb >= 16 && mb <= 2000)) ||
  fail "QEL_BENCH_MB must be 16 to 2000 (MiB); the installer's records hold less than 2 GiB"
[[ $rounds =~ ^[0-9]+$ ]] && ((rounds >= 1)) || fail "QEL_BENCH_ROUNDS must be a whole number of at least 1"
[[ $small_mb =~ ^[0-9]+$ ]] && ((small_mb >= 80 && small_mb <= 2000)) ||
  fail "QEL_BENCH_SMALL_MB must be 80 to 2000 (MiB): 8,000 files of up to 8 KiB need about 40"
[[ $flat_files =~ ^[0-9]+$ ]] && ((flat_files >= 1)) || fail "QEL_BENCH_FLAT_FILES must be a whole number of at least 1"
[[ $stage_rounds =~ ^[0-9]+$ ]] && ((stage_rounds >= 1)) ||
  fail "QEL_BENCH_STAGE_ROUNDS must be a whole number of at least 1"

for tool in tmux zip unzip cp python3 whiptail cmake ninja; do
  command -v "$tool" >/dev/null || fail "$tool is missing; install it (scripts/install-deps.sh installs the build tools)"
done
if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null ||
      fail "the time program cannot be installed; install the Debian package time"
  else
    fail "/usr/bin/time is missing; install the Debian package time"
  fi
fi

echo "== building the bench preset"
(cd "$repo" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null) ||
  fail "the bench build failed; run 'cmake --build --preset bench' in $repo to see why"

# The scratch space holds the plus edition, its ZIP, the installer, the stage
# inputs and one round's outputs: about eight times the edition.
mkdir -p "$parent"
free_mb=$(df -Pm "$parent" | awk 'NR == 2 { print $4 }')
((free_mb > 9 * mb)) || fail "$parent has $free_mb MiB free; about $((9 * mb)) MiB are needed (set QEL_BENCH_DIR or a smaller QEL_BENCH_MB)"

work=$(mktemp -d "$parent/qel-bench.XXXXXX")
# tmux sockets lie in the scratch directory and go with it.
socket="$work/tmux-0.socket"
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
figures=$work/figures.tsv  # name, value, unit
: >"$figures"
record() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$figures"; }

now() { echo "$EPOCHREALTIME"; }
elapsed() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$1" "$2"; }
capture() { tmux -S "$socket" capture-pane -p -t 0 2>/dev/null || true; }
# Waits until the pane shows the text, polling every few milliseconds (or
# without a pause when a third argument is given, for the start-up, where each
# look at the pane, a few milliseconds itself, is the resolution); fails after
# the limit.
wait_for_text() {
  local text=$1 limit=$2 pause=${3:-0.005} start=$SECONDS
  until capture | grep -qF -- "$text"; do
    ((SECONDS - start < limit)) || fail "the screen did not show \"$text\" within $limit s; see $work"
    [ "$pause" = 0 ] || sleep "$pause"
  done
}
# Runs a bash script in a fresh tmux pane of 80 x 25 (bash, whatever the
# user's shell, for its clock and $$); the pane stays after the script ends.
# Every session has a server of its own: a new server on the socket of one
# that is still shutting down can fail to start.
sessions=0
start_session() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  sessions=$((sessions + 1))
  socket="$work/tmux-$sessions.socket"
  printf '%s\n' "$1" >"$work/session-$sessions.sh"
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 "bash '$work/session-$sessions.sh'; sleep 600"
}
ticks_of() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Times the kernel stalled a process to reclaim or compact memory so far: the
# usual cause here of a repetition twice as slow as the others.
memory_stalls() { awk '/^(allocstall_|compact_stall)/ { n += $2 } END { print n + 0 }' /proc/vmstat; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

echo "== making a plus edition of $mb MiB"
python3 "$repo/bench/make_plus_edition.py" "$work/plus" "$mb"
plus_files=$(find "$work/plus" -type f | wc -l)
plus_bytes=$(du -sb "$work/plus" | cut -f1)

echo "== zip (deflate) of the plus files"
t0=$(now)
(cd "$work/plus" && zip -q -r "$work/plus.zip" .)
record zip_seconds "$(elapsed "$t0" "$(now)")" s
# The fastest deflate zip has, for the packer's build beside it.
t0=$(now)
(cd "$work/plus" && zip -q -r -1 "$work/plus-fast.zip" .)
record zip_fast_seconds "$(elapsed "$t0" "$(now)")" s
rm -f "$work/plus-fast.zip"

echo "== upgr62-pack build"
t0=$(now)
/usr/bin/time -f '%M' -o "$work/pack-rss.txt" "$bin/upgr62-pack" build --allow-placeholder --program "$bin/upgr62" \
  --extractor "$bin/pkunzip.exe" --plus "$work/plus" --output "$work/upgr62.exe" >/dev/null
record pack_seconds "$(elapsed "$t0" "$(now)")" s
record pack_rss_kib "$(cat "$work/pack-rss.txt")" KiB
"$bin/upgr62-pack" version-file "$work/qel.vrs"
record zip_bytes "$(stat -c %s "$work/plus.zip")" B
record installer_bytes "$(stat -c %s "$work/upgr62.exe")" B

# The packer streams: its peak resident memory stays small whatever the
# size of the plus edition (the aim: under 64 MiB for 1 GiB).
echo "== upgr62-pack peak memory: build, verify, contents"
/usr/bin/time -f %M -o "$work/pack-rss.txt" "$bin/upgr62-pack" build -q --allow-placeholder --program "$bin/upgr62" \
  --extractor "$bin/pkunzip.exe" --plus "$work/plus" --output "$work/rss-upgr62.exe" >/dev/null
record pack_build_peak_rss "$(cat "$work/pack-rss.txt")" KiB
for command in verify contents; do
  /usr/bin/time -f %M -o "$work/pack-rss.txt" "$bin/upgr62-pack" "$command" -q "$work/rss-upgr62.exe" >/dev/null
  record "pack_${command}_peak_rss" "$(cat "$work/pack-rss.txt")" KiB
done
rm -f "$work/rss-upgr62.exe"

# A fresh QEL 6.2 directory: the version file and the installer (a hard link,
# so that making it costs nothing).
make_product() {
  rm -rf "$1"
  mkdir -p "$1"
  ln "$2" "$1/upgr62.exe"
  cp "$work/qel.vrs" "$1/qel.vrs"
}

# The whole upgrade in tmux. Sets upgrade_seconds, upgrade_rss_kib (the
# installer's own peak), children_rss_kib (the largest of the installer and
# what it ran), and the CPU ticks.
run_upgrade() {
  local product=$1
  rm -f "$work/pid" "$work/status" "$work/time.txt"
  sync
  start_session "cd '$product' && echo \$\$ > '$work/pid' && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 \
/usr/bin/time -f '%M' -o '$work/time.txt' ./upgr62.exe; echo \$? > '$work/status'"
  wait_for_text "Your choice:" 30
  tmux -S "$socket" send-keys -t 0 1 Enter
  wait_for_text "(y/n) ?" 30
  # The pane's shell runs time, which runs the installer.
  local shell_pid timer_pid installer_pid start
  shell_pid=$(cat "$work/pid")
  timer_pid=$(awk '{ print $1 }' "/proc/$shell_pid/task/$shell_pid/children")
  installer_pid=$(awk '{ print $1 }' "/proc/$timer_pid/task/$timer_pid/children")
  [ -n "$installer_pid" ] || fail "the installer's process was not found"
  start=$(now)
  tmux -S "$socket" send-keys -t 0 y Enter
  wait_for_text "Thank you very much" 600
  upgrade_seconds=$(elapsed "$start" "$(now)")
  # The durable end: qel.vrs holds the plus line (renamed into place after
  # its own sync; the plus files were synced before it) and the installer
  # waits for the key, which it does only after syncing the directory.
  local waited=0
  until [ "$(stat -c %s "$product/qel.vrs" 2>/dev/null)" = 63 ] &&
    grep -q poll "/proc/$installer_pid/wchan" 2>/dev/null; do
    ((waited++ < 60000)) || fail "qel.vrs was not written after the success box"
    sleep 0.002
  done
  durable_seconds=$(elapsed "$start" "$(now)")
  upgrade_rss_kib=$(awk '/^VmHWM/ { print $2 }' "/proc/$installer_pid/status")
  upgrade_cpu=$(awk '{ printf "%d %d %d %d", $14, $15, $16, $17 }' "/proc/$installer_pid/stat")
  tmux -S "$socket" send-keys -t 0 Space
  waited=0
  until [ -s "$work/status" ]; do
    ((waited++ < 2000)) || fail "the installer did not end after the success box"
    sleep 0.01
  done
  children_rss_kib=$(cat "$work/time.txt")
  [ "$(cat "$work/status")" = 0 ] || fail "the installer ended with status $(cat "$work/status")"
  [ "$(stat -c %s "$product/qel.vrs")" = 63 ] || fail "qel.vrs was not upgraded in $product"
  for gone in qel62pls.cab qel62pls.cod qel62pls.zip; do
    [ ! -e "$product/$gone" ] || fail "$gone was left in $product"
  done
}

# Writes the bytes of the upgrade's four writes (qel62pls.cod, qel62pls.zip,
# qel62pls.cab and the plus files) with one large sequential write each,
# removes the three temporaries as the upgrade does, and syncs: the floor of
# a design that writes everything four times. Prints its seconds.
four_write_floor() {
  local directory=$1 cod=$2 zip=$3 cab=$4 files=$5 t0
  rm -rf "$directory" && mkdir "$directory" && sync
  t0=$(now)
  for part in cod:"$cod" zip:"$zip" cab:"$cab" files:"$files"; do
    dd if=/dev/zero of="$directory/${part%%:*}" bs=4M count="${part#*:}" iflag=count_bytes status=none
  done
  rm -f "$directory/cod" "$directory/zip" "$directory/cab"
  sync
  elapsed "$t0" "$(now)"
  rm -rf "$directory"
}

# One edition: its ZIP (deflate, for unzip), its installer, then the rounds,
# the four measurements in a rotating order: the whole upgrade to the durable
# end, unzip -o + sync, cp -r + sync, and the four-write floor.
#   measure_edition KEY DIRECTORY INSTALLER ZIP (both made when missing)
measure_edition() {
  local key=$1 plus=$2 installer=$3 zipfile=$4
  local files bytes
  files=$(find "$plus" -type f | wc -l)
  bytes=$(find "$plus" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
  record "${key}_files" "$files" files
  record "${key}_bytes" "$bytes" B
  echo "== edition $key: $files files, $bytes bytes"
  [ -f "$zipfile" ] || (cd "$plus" && zip -q -r "$zipfile" .)
  [ -f "$installer" ] || "$bin/upgr62-pack" build -q --allow-placeholder --program "$bin/upgr62" --extractor "$bin/pkunzip.exe" \
    --plus "$plus" --output "$installer" >/dev/null
  # The temporaries' sizes: the step-up file and the archive are as long as
  # each other; the container is the plus files with 124 bytes a record.
  local cod_bytes cab_bytes
  cod_bytes=$("$bin/upgr62-pack" list "$installer" | awk '$1 == "qel62pls.cod" && $2 ~ /^[0-9]+$/ { print $2 }')
  [ -n "$cod_bytes" ] || fail "the length of qel62pls.cod in $installer was not found; check it with upgr62-pack list"
  cab_bytes=$((bytes + 124 * files))
  record "${key}_temporary_bytes" "$((2 * cod_bytes + cab_bytes))" B
  local -a t_up=() t_box=() t_uz=() t_c=() t_f=() t_un=()
  local round order what
  for ((round = 1; round <= rounds; round++)); do
    case $(((round - 1) % 4)) in
      0) order="upgrade unattended unzip cp floor" ;;
      1) order="unzip cp floor unattended upgrade" ;;
      2) order="cp floor upgrade unattended unzip" ;;
      *) order="floor unattended upgrade unzip cp" ;;
    esac
    for what in $order; do
      case $what in
        upgrade)
          make_product "$work/round" "$installer"
          run_upgrade "$work/round"
          t_up+=("$durable_seconds")
          t_box+=("$upgrade_seconds")
          ((upgrade_rss_kib > upgrade_rss_max)) && upgrade_rss_max=$upgrade_rss_kib
          ((children_rss_kib > children_rss_max)) && children_rss_max=$children_rss_kib
          read -r own_user own_system child_user child_system <<<"$upgrade_cpu"
          echo "   upgrade   $durable_seconds s to the durable end, $upgrade_seconds s to the success box (installer peak RSS $upgrade_rss_kib KiB; CPU ticks: own $own_user user + $own_system system, children $child_user + $child_system)"
          if ((round == 1)); then
            # Every plus file in place, byte for byte (outside the timing).
            differences=$(diff -rq "$plus" "$work/round" | grep -v "^Only in $work/round" || true)
            [ -z "$differences" ] || fail "the upgraded directory differs from the plus edition: $differences"
            record "${key}_cpu_ticks" "$own_user $own_system $child_user $child_system" ticks
          fi
          rm -rf "$work/round"
          ;;
        unattended)
          make_product "$work/round" "$installer"
          sync
          t0=$(now)
          (cd "$work/round" && ./upgr62.exe --unattended < /dev/null > /dev/null 2> "$work/unattended.err") ||
            fail "the unattended upgrade failed: $(cat "$work/unattended.err")"
          t_un+=("$(elapsed "$t0" "$(now)")")
          echo "   unattended  ${t_un[-1]} s to its end"
          [ "$(stat -c %s "$work/round/qel.vrs")" = 63 ] || fail "the unattended upgrade did not write qel.vrs"
          rm -rf "$work/round"
          ;;
        unzip)
          rm -rf "$work/unzipped" && mkdir "$work/unzipped" && sync
          t0=$(now)
          (cd "$work/unzipped" && /usr/bin/time -f '%M' -o "$work/unzip-rss.txt" unzip -q -o "$zipfile" && sync)
          t_uz+=("$(elapsed "$t0" "$(now)")")
          echo "   unzip -o + sync  ${t_uz[-1]} s"
          rm -rf "$work/unzipped"
          ;;
        cp)
          rm -rf "$work/copied" && mkdir "$work/copied" && sync
          t0=$(now)
          cp -r "$plus" "$work/copied/plus" && sync
          t_c+=("$(elapsed "$t0" "$(now)")")
          echo "   cp -r + sync     ${t_c[-1]} s"
          rm -rf "$work/copied"
          ;;
        floor)
          t_f+=("$(four_write_floor "$work/floor" "$cod_bytes" "$cod_bytes" "$cab_bytes" "$bytes")")
          echo "   four writes + sync  ${t_f[-1]} s"
          ;;
      esac
    done
  done
  record "${key}_upgrade_median" "$(median "${t_up[@]}")" s
  record "${key}_box_median" "$(median "${t_box[@]}")" s
  record "${key}_unzip_median" "$(median "${t_uz[@]}")" s
  record "${key}_cp_median" "$(median "${t_c[@]}")" s
  record "${key}_floor_median" "$(median "${t_f[@]}")" s
  record "${key}_unattended_median" "$(median "${t_un[@]}")" s
  record "${key}_unattended_all" "${t_un[*]}" s
  record "${key}_upgrade_all" "${t_up[*]}" s
  record "${key}_box_all" "${t_box[*]}" s
  record "${key}_unzip_all" "${t_uz[*]}" s
  record "${key}_cp_all" "${t_c[*]}" s
  record "${key}_floor_all" "${t_f[*]}" s
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
upgrade_rss_max=0
children_rss_max=0
stalls_before=$(memory_stalls)
measure_edition main "$work/plus" "$work/upgr62.exe" "$work/plus.zip"
echo "== making the edition of $small_mb MiB: 8,000 files of 1 to 8 KiB and 4 large ones"
python3 "$repo/bench/make_plus_edition.py" "$work/small-files" "$small_mb" --small-files 8000 --small-kib 1-8 >/dev/null
measure_edition small "$work/small-files" "$work/small-upgr62.exe" "$work/small.zip"
rm -rf "$work/small-files" "$work/small-upgr62.exe" "$work/small.zip"
echo "== making the edition of $flat_files files of 2 KiB in one directory"
python3 "$repo/bench/make_plus_edition.py" "$work/flat-plus" --flat "$flat_files" --file-bytes 2048 >/dev/null
measure_edition flat "$work/flat-plus" "$work/flat.exe" "$work/flat.zip"
rm -f "$work/flat.zip"
record rounds_memory_stalls "$(($(memory_stalls) - stalls_before))" stalls
record upgrade_seconds_median "$(awk -F'\t' '$1 == "main_upgrade_median" { print $2 }' "$figures")" s
record upgrade_rss_kib "$upgrade_rss_max" KiB
record upgrade_children_rss_kib "$children_rss_max" KiB
record unzip_rss_kib "$(cat "$work/unzip-rss.txt")" KiB

echo "== peak RSS with a plus edition of 32 MiB, for the size independence"
python3 "$repo/bench/make_plus_edition.py" "$work/small-plus" 32 >/dev/null
"$bin/upgr62-pack" build --allow-placeholder --program "$bin/upgr62" --extractor "$bin/pkunzip.exe" --plus "$work/small-plus" \
  --output "$work/small.exe" >/dev/null
make_product "$work/round" "$work/small.exe"
run_upgrade "$work/round"
record small_upgrade_rss_kib "$upgrade_rss_kib" KiB
record small_upgrade_seconds "$upgrade_seconds" s
rm -rf "$work/round" "$work/small-plus" "$work/small.exe"

echo "== the stages one by one (in tmux, with the decoder's box on the terminal)"
rm -f "$work/stages.done"
stalls_before=$(memory_stalls)
start_session "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 QEL_BENCH_TERMINAL=1 \
QEL_BENCH_INSTALLER='$work/upgr62.exe' QEL_BENCH_PLUS='$work/plus' QEL_BENCH_WORK='$work/stages' \
'$bin/bench_upgrade_stages_bench' --benchmark_repetitions=$stage_rounds \
--benchmark_out='$work/stages.json' --benchmark_out_format=json > '$work/stages.log' 2>&1; echo \$? > '$work/stages.done'"
waited=0
until [ -s "$work/stages.done" ]; do
  ((waited++ < 3600)) || fail "the stage benchmark did not finish within an hour"
  sleep 1
done
[ "$(cat "$work/stages.done")" = 0 ] || { cat "$work/stages.log" >&2; fail "the stage benchmark failed"; }
record stages_memory_stalls "$(($(memory_stalls) - stalls_before))" stalls
rm -rf "$work/stages"

echo "== container extraction of $flat_files files of 2 KiB in one directory, beside cp -r, on the disk and on tmpfs"
# A name without an entry of its exact name is looked for among all entries
# of its directory; this shows whether that grows with the directory, and
# what the file system adds (tmpfs has no journal). The flat edition and its
# installer are those of the whole-upgrade rounds above.
QEL_BENCH_INSTALLER="$work/flat.exe" QEL_BENCH_PLUS="$work/flat-plus" QEL_BENCH_WORK="$work/flat-stages" \
  "$bin/bench_upgrade_stages_bench" --benchmark_filter=Container --benchmark_repetitions="$rounds" \
  --benchmark_out="$work/flat.json" --benchmark_out_format=json >/dev/null 2>&1 ||
  fail "the stage benchmark failed on the flat edition"
rm -rf "$work/flat-stages"
# The same on a tmpfs of its own, mounted in a private mount namespace on a
# scratch folder (root only; skipped otherwise).
mkdir -p "$work/flat-tmpfs"
echo '{"benchmarks": []}' >"$work/flat-tmpfs.json"
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  unshare -m --propagation private sh -c 'mount -t tmpfs -o size=1g qel-bench "$1" && shift && exec "$@"' sh \
    "$work/flat-tmpfs" env QEL_BENCH_INSTALLER="$work/flat.exe" QEL_BENCH_PLUS="$work/flat-plus" \
    QEL_BENCH_WORK="$work/flat-tmpfs/stages" "$bin/bench_upgrade_stages_bench" --benchmark_filter=Container \
    --benchmark_repetitions="$rounds" --benchmark_out="$work/flat-tmpfs.json" --benchmark_out_format=json \
    >/dev/null 2>&1 || echo "   (tmpfs run skipped: the private mount could not be made)"
fi
rm -rf "$work/flat.exe" "$work/flat-tmpfs"

echo "== system calls a file: the container extraction beside cp -r (strace -c -f), $flat_files files in one directory"
# Counted, not timed: strace slows every call alike. The extraction runs
# alone (bench_container_extraction_bench, once), cp -r into a fresh directory.
if command -v strace >/dev/null; then
  "$bin/upgr62-pack" cab "$work/flat-plus" "$work/flat.cab" >/dev/null
  mkdir -p "$work/calls"
  QEL_BENCH_CONTAINER="$work/flat.cab" QEL_BENCH_WORK="$work/calls" strace -f -c -o "$work/calls-container.txt" \
    "$bin/bench_container_extraction_bench" >/dev/null 2>&1 || fail "the container extraction under strace failed"
  rm -rf "$work/calls" && mkdir -p "$work/calls"
  strace -f -c -o "$work/calls-cp.txt" cp -r "$work/flat-plus" "$work/calls/plus" || fail "cp -r under strace failed"
  rm -rf "$work/calls" "$work/flat.cab"
  # Calls a file, by system call (those made at least once every 20 files).
  per_file() {
    awk -v files="$((flat_files + 1))" '
      $NF == "total" { total = $4 }
      $1 ~ /^[0-9.]+$/ && $NF != "total" && $4 ~ /^[0-9]+$/ && $4 / files >= 0.05 {
        list = list sprintf("%s%s %.2f", list == "" ? "" : ", ", $NF, $4 / files) }
      END { printf "%.2f\t%s\n", total / files, list }' "$1"
  }
  IFS=$'\t' read -r container_calls container_list <<<"$(per_file "$work/calls-container.txt")"
  IFS=$'\t' read -r cp_calls cp_list <<<"$(per_file "$work/calls-cp.txt")"
  record container_calls_per_file "$container_calls" calls
  record container_calls_list "$container_list" calls
  record cp_calls_per_file "$cp_calls" calls
  record cp_calls_list "$cp_list" calls
  echo "   container extraction $container_calls calls a file ($container_list)"
  echo "   cp -r                $cp_calls calls a file ($cp_list)"
else
  record container_calls_per_file 0 calls
  record container_calls_list "not counted: strace is missing" calls
  record cp_calls_per_file 0 calls
  record cp_calls_list "not counted" calls
fi
rm -rf "$work/flat-plus"

echo "== handing a finished temporary's pages back to the kernel, on the disk and on tmpfs"
# The size of the main edition's qel62pls.cod; see bench/recycled_pages.py.
recycle_mb=$(( $(awk -F'\t' '$1 == "main_temporary_bytes" { print $2 }' "$figures") / 3 >> 20 ))
((recycle_mb >= 16)) || recycle_mb=16
mkdir -p "$work/recycle"
python3 "$repo/bench/recycled_pages.py" "$work/recycle" "$recycle_mb" "$rounds" >"$work/recycle-disk.tsv"
: >"$work/recycle-tmpfs.tsv"
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  mkdir -p "$work/recycle-tmpfs"
  unshare -m --propagation private sh -c 'mount -t tmpfs -o size=$(( $3 * 2 + 64 ))m qel-bench "$1" &&
    exec python3 "$2" "$1" "$3" "$4"' sh "$work/recycle-tmpfs" "$repo/bench/recycled_pages.py" "$recycle_mb" "$rounds" \
    >"$work/recycle-tmpfs.tsv" || echo "   (tmpfs run skipped: the private mount could not be made)"
fi
rm -rf "$work/recycle" "$work/recycle-tmpfs"
for where in disk tmpfs; do
  while IFS=$'\t' read -r way middle every; do
    record "recycle_${where}_${way}_median" "$middle" s
    record "recycle_${where}_${way}_all" "$every" s
    echo "   $where, $way: $middle s ($every)"
  done <"$work/recycle-$where.tsv"
done
record recycle_mb "$recycle_mb" MiB

echo "== start-up to the first full frame, beside whiptail --msgbox"
make_product "$work/round" "$work/upgr62.exe"
declare -a t_start=() t_whiptail=()
for ((i = 1; i <= 5; i++)); do
  rm -f "$work/t0"
  start_session "cd '$work/round' && echo \$EPOCHREALTIME > '$work/t0' && exec env TERM=xterm-256color LANG=C.UTF-8 ./upgr62.exe"
  wait_for_text "Your choice:" 30 0
  t1=$(now)
  t_start+=("$(python3 -c "import sys; print(f'{(float(sys.argv[2]) - float(sys.argv[1])) * 1000:.1f}')" "$(cat "$work/t0")" "$t1")")
  rm -f "$work/t0"
  start_session "echo \$EPOCHREALTIME > '$work/t0' && exec env TERM=xterm-256color LANG=C.UTF-8 whiptail --title 'QEL bench' --msgbox 'Upgrade To QEL V6.2plus Today !' 10 50"
  wait_for_text "<Ok>" 30 0
  t1=$(now)
  t_whiptail+=("$(python3 -c "import sys; print(f'{(float(sys.argv[2]) - float(sys.argv[1])) * 1000:.1f}')" "$(cat "$work/t0")" "$t1")")
done
tmux -S "$socket" kill-server 2>/dev/null || true
record startup_ms_median "$(median "${t_start[@]}")" ms
record whiptail_ms_median "$(median "${t_whiptail[@]}")" ms
record startup_all "${t_start[*]}" ms
record whiptail_all "${t_whiptail[*]}" ms

echo "== CPU while waiting for a key: 10 s at the menu, 10 s at the question"
start_session "cd '$work/round' && echo \$\$ > '$work/pid' && exec env TERM=xterm-256color LANG=C.UTF-8 ./upgr62.exe"
wait_for_text "Your choice:" 30
pid=$(cat "$work/pid")
sleep 1
before=$(ticks_of "$pid")
sleep 10
record idle_menu_ticks "$(($(ticks_of "$pid") - before))" ticks
tmux -S "$socket" send-keys -t 0 1 Enter
wait_for_text "(y/n) ?" 30
sleep 1
before=$(ticks_of "$pid")
sleep 10
record idle_question_ticks "$(($(ticks_of "$pid") - before))" ticks
tmux -S "$socket" send-keys -t 0 n Enter
tmux -S "$socket" kill-server 2>/dev/null || true
rm -rf "$work/round"

echo "== Google Benchmark hot loops"
(cd "$work" && QEL_BENCH_BYTES=$((256 << 20)) "$bin/bench_step_up_bench" --benchmark_out="$work/step_up.json" \
  --benchmark_out_format=json >/dev/null 2>&1) || fail "bench_step_up_bench failed"
(cd "$work" && TMPDIR="$work" QEL_BENCH_RECORD_MIB=256 "$bin/bench_record_copy_bench" --benchmark_out="$work/record_copy.json" \
  --benchmark_out_format=json >/dev/null 2>&1) || fail "bench_record_copy_bench failed"

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 "$repo/bench/write_results.py" "$figures" "$work/stages.json" "$work/flat.json" "$work/flat-tmpfs.json" "$work/step_up.json" \
  "$work/record_copy.json" "$results" \
  "mb=$mb" "rounds=$rounds" "stage_rounds=$stage_rounds" "files=$plus_files" "bytes=$plus_bytes" \
  "load_before=$load_before" "load_after=$load_after" "scratch=$parent"
echo "== written to $results"
