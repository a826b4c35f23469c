#!/usr/bin/env bash
# Times the Windows upgr62.exe under Wine beside the Linux one on the same
# plus edition (235 MB: 224 MiB in about 2,100 files, bench/make_plus_edition.py),
# each in tmux at 80 x 25 from the "y" of the disk-space question to the
# success box, and counts the writes each installer asks of its system for
# the files of the upgrade (strace -f, once each: pwrite and write calls on
# files of the product directory, the extractor's aside). Builds the default
# and the windows presets. Writes its own section of bench/RESULTS.md
# (between the windows markers; the rest of the file is left as it is).
#
# Settings (environment):
#   QEL_BENCH_MB       size of the plus edition in MiB (default 224)
#   QEL_BENCH_ROUNDS   rounds of each timing (default 3)
#   QEL_BENCH_DIR      where the scratch directory is made (default TMPDIR or /tmp)
#   QEL_BENCH_RESULTS  the results file (default bench/RESULTS.md)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
mb=${QEL_BENCH_MB:-224}
rounds=${QEL_BENCH_ROUNDS:-3}
parent=${QEL_BENCH_DIR:-${TMPDIR:-/tmp}}
results=${QEL_BENCH_RESULTS:-$repo/bench/RESULTS.md}

for tool in wine tmux strace python3 cmake; do
  command -v "$tool" > /dev/null || { echo "bench-windows: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
for preset in default windows; do
  (cd "$repo" && cmake --preset "$preset" > /dev/null && nice cmake --build --preset "$preset" -j4 > /dev/null)
done

scratch=$(mktemp -d "$parent/qel-windows-bench-XXXXXX")
trap 'tmux -S "$scratch/tmux.socket" kill-server 2> /dev/null || true; rm -rf "$scratch"' EXIT
python3 "$repo/bench/make_plus_edition.py" "$scratch/plus" "$mb" > /dev/null
files=$(find "$scratch/plus" -type f | wc -l)
pack="$repo/build/bin/upgr62-pack"
"$pack" build -q --allow-placeholder --plus "$scratch/plus" --output "$scratch/linux.exe" > /dev/null
"$pack" build -q --allow-placeholder --target windows --plus "$scratch/plus" --output "$scratch/windows.exe" > /dev/null

# One upgrade of a fresh demo installation: prints the seconds from the "y"
# to the success box. $1 linux or windows; $2, when given, the strace log.
upgrade() {
  local system=$1 log=${2:-} command socket="$scratch/tmux.socket"
  rm -rf "$scratch/product"
  cp -r "$repo/demo/installation" "$scratch/product"
  cp "$scratch/$system.exe" "$scratch/product/upgr62.exe"
  command="./upgr62.exe"
  [ "$system" = windows ] && command="'$repo/build-windows/wine-run.sh' upgr62.exe"
  [ -z "$log" ] || command="strace -f -qq -y -e trace=write,pwrite64,pwritev,writev,copy_file_range -o '$log' $command"
  tmux -S "$socket" kill-server 2> /dev/null || true
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 "cd '$scratch/product' && $command; sleep 600"
  wait_for() {
    for _ in $(seq 1 6000); do
      tmux -S "$socket" capture-pane -p | grep -qF -- "$1" && return 0
      sleep 0.02
    done
    echo "bench-windows: the $system installer never showed \"$1\"" >&2
    exit 1
  }
  wait_for "Your choice:"
  tmux -S "$socket" send-keys 1 && sleep 0.2 && tmux -S "$socket" send-keys Enter
  wait_for "(y/n) ?"
  tmux -S "$socket" send-keys y && sleep 0.2
  local start end
  start=$(date +%s%N)
  tmux -S "$socket" send-keys Enter
  wait_for "Press a key"
  end=$(date +%s%N)
  tmux -S "$socket" send-keys Space
  sleep 0.5
  tmux -S "$socket" kill-server 2> /dev/null || true
  cmp -s "$scratch/plus/qel.mgm" "$scratch/product/qel.mgm" || { echo "bench-windows: the $system upgrade failed" >&2; exit 1; }
  python3 -c "print(f'{($end - $start) / 1e9:.2f}')"
}

# The installer's writes to files of the product directory: those of the
# thread that made the most (the extractor's threads write qel62pls.cab in
# a few large writes each).
writes_of_installer() {
  python3 - "$1" <<'PY'
import collections, re, sys
calls = collections.Counter()
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"(\d+) +(pwrite64|write|pwritev|writev|copy_file_range)\(\d+<([^>]*)>", line)
    if m and "/product/" in m.group(3):
        calls[m.group(1)] += 1
print(calls.most_common(1)[0][1] if calls else 0)
PY
}

declare -A seconds
for system in linux windows; do
  list=()
  for ((round = 1; round <= rounds; round++)); do list+=("$(upgrade "$system")"); done
  seconds[$system]=$(printf '%s\n' "${list[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")
  echo "$system: ${list[*]} s (median ${seconds[$system]} s)"
done
upgrade linux "$scratch/linux.strace" > /dev/null
upgrade windows "$scratch/windows.strace" > /dev/null
linux_writes=$(writes_of_installer "$scratch/linux.strace")
windows_writes=$(writes_of_installer "$scratch/windows.strace")
echo "writes of the installer: linux $linux_writes, windows $windows_writes"

python3 - "$results" "$mb" "$files" "${seconds[linux]}" "${seconds[windows]}" "$linux_writes" "$windows_writes" "$rounds" <<'PY'
import sys
path, mb, files, linux, windows, linux_writes, windows_writes, rounds = sys.argv[1:]
ratio = float(windows) / float(linux)
section = f"""<!-- windows:begin -->
## The Windows installer under Wine beside the Linux one

scripts/bench-windows.sh: a plus edition of {mb} MiB in {files} files, the upgrade from the "y" of the
disk-space question to the success box in tmux at 80 × 25, median of {rounds} rounds, warm.

| installer | upgrade | writes asked of the system |
|---|---|---|
| Linux `upgr62.exe` | {linux} s | {linux_writes} |
| Windows `upgr62.exe` under Wine | {windows} s | {windows_writes} |
| Windows / Linux | {ratio:.1f}× (target: within 3×) | |
<!-- windows:end -->
"""
text = open(path, encoding="utf-8").read()
begin, end = "<!-- windows:begin -->", "<!-- windows:end -->\n"
if begin in text:
    text = text[:text.index(begin)] + section + text[text.index(end) + len(end):]
else:
    text = text.rstrip("\n") + "\n\n" + section
open(path, "w", encoding="utf-8").write(text)
PY
echo "bench-windows: written to $results"
