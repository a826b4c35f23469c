#!/usr/bin/env bash
# Times the installer's proof of its own file (the checksum pass over the
# whole installer, which also brings it into the page cache for the
# extraction) beside the whole upgrade that now begins with it, on a plus
# edition of 1 GiB (QEL_BENCH_MB), and prints the share. The pass is timed
# as "upgr62-pack show" runs it: the same code of the core library over the
# same file, plus the look for the block and the mark in the program (a few
# milliseconds); the whole upgrade is the real upgr62.exe in tmux at 80 x 25,
# from the "y" to the success box. Warm, as every figure of bench/RESULTS.md.
#   bench-self-check.sh [BUILD_DIR]   (default: build-bench, built here)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
mb=${QEL_BENCH_MB:-1024}
rounds=${QEL_BENCH_ROUNDS:-3}
parent=${QEL_BENCH_DIR:-${TMPDIR:-/tmp}}
fail() { echo "bench-self-check: $*" >&2; exit 1; }

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  (cd "$repo" && cmake --preset bench >/dev/null && cmake --build --preset bench -j 4 >/dev/null) ||
    fail "the bench build failed; run 'cmake --build --preset bench' in $repo to see why"
  build=$repo/build-bench
fi
bin=$build/bin
for tool in tmux python3; do command -v "$tool" >/dev/null || fail "$tool is missing"; done

work=$(mktemp -d "$parent/qel-self-check.XXXXXX")
socket="$work/tmux.socket"
cleanup() { tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
now() { echo "$EPOCHREALTIME"; }
elapsed() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$1" "$2"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
wait_for_text() {
  local text=$1 start=$SECONDS
  until tmux -S "$socket" capture-pane -p -t 0 2>/dev/null | grep -qF -- "$text"; do
    ((SECONDS - start < 600)) || fail "the screen did not show \"$text\""
    sleep 0.005
  done
}

echo "== a plus edition of $mb MiB and its installer"
python3 "$repo/bench/make_plus_edition.py" "$work/plus" "$mb" >/dev/null
"$bin/upgr62-pack" build -q --allow-placeholder --program "$bin/upgr62" --extractor "$bin/pkunzip.exe" \
  --plus "$work/plus" --output "$work/upgr62.exe" >/dev/null
"$bin/upgr62-pack" version-file "$work/qel.vrs"
installer_bytes=$(stat -c %s "$work/upgr62.exe")

declare -a checks=() upgrades=()
for round in $(seq 1 "$rounds"); do
  sync
  start=$(now)
  "$bin/upgr62-pack" show "$work/upgr62.exe" >/dev/null || fail "show found the installer damaged"
  checks+=("$(elapsed "$start" "$(now)")")

  rm -rf "$work/product"
  mkdir "$work/product"
  ln "$work/upgr62.exe" "$work/product/upgr62.exe"
  cp "$work/qel.vrs" "$work/product/qel.vrs"
  sync
  # A server of its own each round: a new one on the socket of one that is
  # still shutting down can fail to start.
  tmux -S "$socket" kill-server 2>/dev/null || true
  socket="$work/tmux-$round.socket"
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "cd '$work/product' && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ./upgr62.exe; sleep 600"
  wait_for_text "Your choice:"
  tmux -S "$socket" send-keys -t 0 1 Enter
  wait_for_text "(y/n) ?"
  start=$(now)
  tmux -S "$socket" send-keys -t 0 y Enter
  wait_for_text "Thank you very much"
  upgrades+=("$(elapsed "$start" "$(now)")")
  tmux -S "$socket" send-keys -t 0 Space
  echo "   round $round: check ${checks[-1]} s, whole upgrade ${upgrades[-1]} s"
done

check=$(median "${checks[@]}")
upgrade=$(median "${upgrades[@]}")
share=$(python3 -c "import sys; print(f'{100 * float(sys.argv[1]) / float(sys.argv[2]):.1f}')" "$check" "$upgrade")
echo "installer of $installer_bytes bytes ($mb MiB edition), $(nproc) cores"
echo "checksum pass: median $check s (every round: ${checks[*]})"
echo "whole upgrade with it: median $upgrade s (every round: ${upgrades[*]})"
echo "share: $share % (target <= 5 %)"
