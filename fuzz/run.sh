#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs every target for SECONDS each, all
# at the same time, starting from the seed corpora copied into a temporary
# working corpus, so that nothing new is written into the source tree.
#
#   fuzz/run.sh [SECONDS]     default 45; the test command uses the default
#   fuzz/run.sh 3600          the longer run, before a release or after a
#                             change to a reader of outside input
#
# Exits non-zero when any target finds a crash, a leak, a timeout or a failed
# check; the input that did it is kept in build-fuzz/fuzz/findings/<target>/
# and its path printed. Reproduce with: build-fuzz/bin/<target> <input>.
set -euo pipefail

seconds=${1:-45}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: fuzz/run.sh [SECONDS]   (SECONDS a whole number above 0, default 45)" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build "$build" --target fuzz_all

# The longest input of each target: enough for several records (or a long box
# text, a burst of keys) and small enough that every input is quick.
declare -A max_len=(
  [fuzz_records_container]=8192
  [fuzz_records_payload]=8192
  [fuzz_version_file]=4096
  [fuzz_boxes]=2048
  [fuzz_key_decoder]=512
  [fuzz_pack_list]=8192
  [fuzz_zip_segments]=16384
  [fuzz_installer_extent]=8192
  [fuzz_command_line]=512
  [fuzz_archive_directory]=8192
)
targets=(fuzz_records_container fuzz_records_payload fuzz_version_file fuzz_boxes fuzz_key_decoder
         fuzz_pack_list fuzz_zip_segments fuzz_installer_extent fuzz_command_line fuzz_archive_directory)

# Memory-backed where there is such a place: the file targets write on every input.
tmp_base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && tmp_base=/dev/shm
work=$(mktemp -d "$tmp_base/qel-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
findings=$build/fuzz/findings
export QEL_FUZZ_TMP=$work/scratch
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$QEL_FUZZ_TMP"

pids=()
for target in "${targets[@]}"; do
  corpus=$work/corpus/$target
  mkdir -p "$corpus" "$findings/$target"
  cp "$build/fuzz/seeds/$target/"* "$corpus/" 2>/dev/null || true
  if [[ -d $root/fuzz/corpus/$target ]]; then cp "$root/fuzz/corpus/$target/"* "$corpus/"; fi
  # The output goes through a pipe: the targets that write files cap the size
  # of every file they write, which would cut a log file short.
  (
    status=0
    "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="${max_len[$target]}" -print_final_stats=1 \
      -artifact_prefix="$findings/$target/" "$corpus" 2>&1 || status=$?
    echo "$status" >"$work/$target.status"
  ) | cat >"$work/$target.log" &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  wait "${pids[$i]}" || true
  status=$(cat "$work/$target.status" 2>/dev/null || echo "unknown")
  log=$work/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [[ $status == 0 ]]; then
    printf '%-24s ok, %s executions in %ss\n' "$target" "${runs:-?}" "$seconds"
    continue
  fi
  failed=1
  printf '%-24s FAILED (exit status %s) after %s executions\n' "$target" "$status" "${runs:-?}"
  grep -E 'ERROR: |fuzz check failed|SUMMARY: |runtime error: ' "$log" | head -n 5 | sed 's/^/    /'
  inputs=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log")
  if [[ -n $inputs ]]; then
    while IFS= read -r input; do echo "    input: $input"; done <<<"$inputs"
  else
    echo "    no input was written; the whole log follows"
    sed 's/^/    /' "$log"
  fi
done
exit "$failed"
