#!/usr/bin/env bash
# The one entry for the benchmarks: builds the bench preset (optimised, with
# the Google Benchmark programs) where a chosen benchmark needs it, and runs the chosen benchmarks one after the
# other, each printing its figures as it goes; most write their own section
# of bench/RESULTS.md. Prints a summary at the end.
#
#   bench/run.sh                 the whole upgrade beside unzip and cp (upgrade)
#   bench/run.sh NAME...         the named benchmarks, in the order given
#   bench/run.sh all             every one, in the order of the list below
#   bench/run.sh --list          the names and what each measures
#
# Each benchmark is a script of its own and can be run on its own; their
# settings (QEL_BENCH_MB, QEL_BENCH_ROUNDS, QEL_BENCH_DIR, ...) are described
# at the top of each and pass through. QEL_BENCH_RESULTS names the results
# file for all of them (default bench/RESULTS.md).
#
# Exits non-zero when a benchmark failed; a benchmark that cannot run here
# (one that needs root, or a kernel with vfat) says why and counts as skipped.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# name, script, whether it runs programs of the bench preset, what it
# measures (the scripts stay where other scripts and the results file name
# them; sizes and pkunzip build the presets they measure themselves).
benchmarks=(
  "upgrade|scripts/bench.sh|bench|the whole upgrade of three plus editions beside unzip -o, cp -r and the four-write floor; its stages one by one, system calls, start-up, idle CPU, the hot loops"
  "sizes|scripts/sizes.sh|-|the size of the demo installer in the default and the release build, and what the release programs are made of"
  "windows|scripts/bench-windows.sh|-|the Windows installer under Wine beside the Linux one on 235 MB, and the writes each asks of its system"
  "pkunzip|scripts/bench-pkunzip.sh|-|pkunzip.exe beside unzip -o on 65,534 entries, and its peak memory on large entries"
  "self-check|scripts/bench-self-check.sh|bench|the installer's checksum pass over itself beside the whole upgrade (prints only)"
  "preflight|scripts/bench-preflight.sh|bench|the proofs before an upgrade's first change beside the whole upgrade (Google Benchmark, prints only)"
  "terminal|-|bench|the terminal front end: bytes a frame, a present, the start on a pseudo-terminal (Google Benchmark, prints only)"
  "file-systems|scripts/bench-file-systems.sh|bench|many new files in one directory on ext4, overlayfs, ramfs, vfat and FUSE (root)"
  "vfat-vm|scripts/bench-vfat-vm.sh|bench|the same on vfat beside ext4 inside a small VM, for a kernel without vfat (root)"
)
terminal_programs=(bench_terminal_bench bench_terminal_present_bench bench_terminal_start_bench)

field() { local IFS='|'; local parts=($1); echo "${parts[$2]}"; }
names() { for entry in "${benchmarks[@]}"; do field "$entry" 0; done; }
entry_of() {
  for entry in "${benchmarks[@]}"; do
    if [[ $(field "$entry" 0) == "$1" ]]; then echo "$entry"; return 0; fi
  done
  return 1
}
usage() {
  echo "usage: bench/run.sh [NAME... | all | --list]   (no NAME: upgrade)" >&2
  echo "names: $(names | tr '\n' ' ')" >&2
}

case ${1:-} in
  --list)
    for entry in "${benchmarks[@]}"; do
      printf '%-13s %s\n' "$(field "$entry" 0)" "$(field "$entry" 3)"
    done
    exit 0
    ;;
  --help | -h) usage; exit 0 ;;
  all) mapfile -t chosen < <(names) ;;
  "") chosen=(upgrade) ;;
  *) chosen=("$@") ;;
esac
for name in "${chosen[@]}"; do
  entry_of "$name" >/dev/null || { echo "bench/run.sh: no benchmark is called \"$name\"" >&2; usage; exit 2; }
done

cd "$root"
for name in "${chosen[@]}"; do
  if [[ $(field "$(entry_of "$name")" 2) == bench ]]; then
    echo "== building the bench preset"
    cmake --preset bench >/dev/null
    cmake --build --preset bench
    break
  fi
done

# sizes.sh has a results setting of its own; one setting serves all.
if [[ -n ${QEL_BENCH_RESULTS:-} ]]; then
  export QEL_BENCH_RESULTS
  export QEL_SIZES_RESULTS=${QEL_SIZES_RESULTS:-$QEL_BENCH_RESULTS}
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
summary=()
failed=0
for name in "${chosen[@]}"; do
  entry=$(entry_of "$name")
  script=$(field "$entry" 1)
  echo "== $name"
  started=$SECONDS
  status=0
  if [[ $script == - ]]; then
    for program in "${terminal_programs[@]}"; do
      "$root/build-bench/bin/$program" 2>&1 | tee -a "$log" || status=$?
    done
  else
    bash "$root/$script" 2>&1 | tee "$log" || status=$?
  fi
  took=$((SECONDS - started))
  if ((status != 0)); then
    failed=1
    summary+=("$(printf '%-13s FAILED (exit status %s) after %ss' "$name" "$status" "$took")")
  elif skipped=$(grep -m1 -E '^bench-[a-z-]+: SKIP' "$log"); then
    summary+=("$(printf '%-13s skipped: %s' "$name" "${skipped#*SKIP, }")")
  else
    summary+=("$(printf '%-13s ok in %ss' "$name" "$took")")
  fi
  : >"$log"
done

echo "== summary (results: ${QEL_BENCH_RESULTS:-bench/RESULTS.md})"
printf '%s\n' "${summary[@]}"
exit "$failed"
