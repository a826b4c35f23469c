#!/usr/bin/env bash
# The real upgr62.exe, built by the packer with a plus edition of about 40 MB,
# killed (SIGKILL, and the extractor with it) at a series of moments during the
# upgrade, each time in a fresh product directory inside a guard directory,
# under tmux at 80 x 25. After every kill: nothing outside the product changed,
# every product file is its old version or its new one, whole (a new file is
# absent or whole), pkunzip.exe is absent or whole, and qel.vrs holds the old
# line or the new one. The series ends when the installer got to the success
# message before the kill; then a killed product (the first that was left
# with a temporary file, else one killed half-way) is upgraded again to the
# end, which must succeed and leave no temporary file anywhere.
#   hostile_kill.sh BUILD_DIR SOURCE_DIR
# Environment: HOSTILE_KILL_STEP_MS sets the step between kill points (by
# default about 25 points over the measured run, at least 10 ms apart);
# HOSTILE_KILL_MB the size of the plus edition in MB (default 40).
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
bin="$build/bin"
for program in upgr62 pkunzip.exe upgr62-pack; do
  [ -x "$bin/$program" ] || { echo "$bin/$program is missing; build the project first"; exit 1; }
done

source "$(dirname "$0")/lib/test_lib.sh"
source "$(dirname "$0")/lib/scratch_tmux.sh"

megabytes=${HOSTILE_KILL_MB:-40}
quarter=$((megabytes * 1024 * 1024 / 4))

# --- The editions: the demo's, with large files old and new -------------------
old="$work/old"
plus="$work/plus"
cp -R "$source/demo/installation" "$old"
cp -R "$source/demo/plus" "$plus"
head -c $((quarter / 2)) /dev/urandom > "$old/qel.exe"
head -c $((quarter * 3 / 2)) /dev/urandom > "$old/data/big.dat"
head -c "$quarter" /dev/urandom > "$plus/qel.exe"
mkdir -p "$plus/data"
head -c $((quarter * 2)) /dev/urandom > "$plus/data/big.dat"
# Compressible, so that the container is larger than the archive it comes in.
(yes "QEL V6.2plus report line, quarterly dues and payments" || true) | head -c "$quarter" > "$plus/reports/big.rpt"
"$bin/upgr62-pack" version-file "$old/qel.vrs"
"$bin/upgr62-pack" build --allow-placeholder --program "$bin/upgr62" --extractor "$bin/pkunzip.exe" --plus "$plus" \
  --output "$old/upgr62.exe" > /dev/null
old_line=$(cat "$old/qel.vrs")

guard="$work/guard"
product="$guard/product"

fresh_product() {
  rm -rf "$guard"
  mkdir -p "$guard"
  echo "the guard's own file" > "$guard/guard.txt"
  cp -a "$old" "$product"
}

# --- Running the installer in tmux ---------------------------------------------
pane() { tmux -S "$socket" capture-pane -p -t "$1" 2>/dev/null || true; }

wait_for_text() {  # session text tries(20 ms each)
  local tries=$3
  while [ "$tries" -gt 0 ]; do
    if pane "$1" | grep -qF -- "$2"; then return 0; fi
    sleep 0.02
    tries=$((tries - 1))
  done
  return 1
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Starts the installer in a new session; its process id lands in $work/pid.
# Only the installer works in the product directory, so that killing what
# works there leaves the session (and the screen it last showed) alive.
start_installer() {
  local session=$1
  rm -f "$work/pid"
  tmux -S "$socket" -f /dev/null new-session -d -s "$session" -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c 'cd \"$product\" && echo \$\$ > \"$work/pid\" && exec ./upgr62.exe'; echo \$? > '$work/status'; sleep 60"
  wait_for_text "$session" "Your choice:" 250 || { echo "the menu did not appear"; pane "$session"; exit 1; }
}

start_upgrade() {  # session: answers the menu and the question in one go
  tmux -S "$socket" send-keys -t "$1" 1 Enter y Enter
}

# Processes that still work in the product directory (the extractor, which
# runs in a session of its own).
processes_in_product() {
  local entry pid
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    if [ "$(readlink "$entry/cwd" 2>/dev/null)" = "$product" ]; then echo "$pid"; fi
  done
}

kill_everything_in_product() {
  local installer
  installer=$(cat "$work/pid")
  kill -KILL "$installer" 2>/dev/null || true
  local tries=250 pids
  while [ "$tries" -gt 0 ]; do
    pids=$(processes_in_product)
    [ -z "$pids" ] && return 0
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
    sleep 0.02
    tries=$((tries - 1))
  done
  echo "processes still running in the product directory: $pids"
  exit 1
}

# --- The checks after a run ------------------------------------------------------
new_line=""
leftovers=0
check_product() {  # label; prints problems, returns 1 if any
  local label=$1 bad=0 relative
  leftovers=0
  [ "$(cat "$guard/guard.txt")" = "the guard's own file" ] || { echo "$label: guard.txt changed"; bad=1; }
  local outside
  outside=$(cd "$guard" && find . -mindepth 1 -path ./product -prune -o -print | grep -v '^./guard.txt$' || true)
  [ -z "$outside" ] || { echo "$label: written outside the product: $outside"; bad=1; }
  while IFS= read -r -d '' file; do
    relative=${file#"$product"/}
    case "$relative" in
      qel.vrs)
        local line
        line=$(cat "$file")
        if [ "$line" != "$old_line" ] && { [ -z "$new_line" ] || [ "$line" != "$new_line" ]; }; then
          echo "$label: qel.vrs holds neither the old line nor the new one"; bad=1
        fi ;;
      pkunzip.exe)
        cmp -s "$file" "$bin/pkunzip.exe" || { echo "$label: pkunzip.exe is not whole"; bad=1; } ;;
      qel62pls.cod|qel62pls.zip|qel62pls.cab) ;;
      .qel-replace-*|*/.qel-replace-*|.pkunzip-*.tmp|*/.pkunzip-*.tmp)
        leftovers=$((leftovers + 1)) ;;
      *)
        if [ -e "$old/$relative" ]; then
          cmp -s "$file" "$old/$relative" || cmp -s "$file" "$plus/$relative" ||
            { echo "$label: $relative is neither its old version nor its new one"; bad=1; }
        elif [ -e "$plus/$relative" ]; then
          cmp -s "$file" "$plus/$relative" || { echo "$label: $relative is not its whole new version"; bad=1; }
        else
          echo "$label: a file that belongs to no edition: $relative"; bad=1
        fi ;;
    esac
  done < <(find "$product" -type f -print0)
  while IFS= read -r -d '' file; do
    relative=${file#"$old"/}
    [ -e "$product/$relative" ] || { echo "$label: a product file is gone: $relative"; bad=1; }
  done < <(find "$old" -type f -print0)
  return $bad
}

# What the product shows of the stage the kill hit.
stage_of() {
  local new=0 total=0 relative
  while IFS= read -r -d '' file; do
    relative=${file#"$plus"/}
    total=$((total + 1))
    if cmp -s "$plus/$relative" "$product/$relative" 2>/dev/null; then new=$((new + 1)); fi
  done < <(find "$plus" -type f -print0)
  if [ "$1" = yes ]; then echo "at the success message"
  elif [ "$new" -gt 0 ]; then echo "extracting the container ($new of $total files new)"
  elif [ -e "$product/qel62pls.cab" ]; then echo "container unpacked, none of it written yet"
  elif compgen -G "$product/.pkunzip-*.tmp" > /dev/null; then echo "unpacking the archive"
  elif [ -e "$product/qel62pls.zip" ]; then echo "archive decoded"
  elif [ -e "$product/qel62pls.cod" ]; then echo "decoding"
  elif [ -e "$product/qel62pls.cod" ] || [ -e "$product/pkunzip.exe" ] ||
       compgen -G "$product/.qel-replace-*" > /dev/null; then echo "extracting the payload"
  else echo "before the payload"
  fi
}

# --- A whole run first: how long the upgrade takes, and the new version line -----
fresh_product
start_installer reference
started=$(now_ms)
start_upgrade reference
wait_for_text reference "upgraded to the plus version" 3000 || { echo "the upgrade did not finish"; pane reference; exit 1; }
duration=$(( $(now_ms) - started ))
tmux -S "$socket" send-keys -t reference Space
for _ in $(seq 1 250); do [ -f "$work/status" ] && break; sleep 0.02; done
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || { echo "the whole run did not end with status 0"; exit 1; }
[ "$(stat -c %s "$product/qel.vrs")" = 63 ] || { echo "qel.vrs after the whole run is not 63 bytes"; exit 1; }
new_line=$(cat "$product/qel.vrs")
[ "$new_line" != "$old_line" ] || { echo "the whole run left the old version line"; exit 1; }
check_product "whole run" || exit 1
for file in $(cd "$plus" && find . -type f); do
  cmp -s "$plus/$file" "$product/$file" || { echo "whole run: $file is not new"; exit 1; }
done
tmux -S "$socket" kill-session -t reference
echo "whole run: ${duration} ms to the success message, $(du -sm "$plus" | cut -f1) MB edition"

step=${HOSTILE_KILL_STEP_MS:-$(( (duration / 25 + 9) / 10 * 10 ))}
[ "$step" -ge 10 ] || step=10

# --- The kill series ------------------------------------------------------------
failures=0
point=0
halfway=""
t=10
while :; do
  point=$((point + 1))
  fresh_product
  session="kill$point"
  start_installer "$session"
  start_upgrade "$session"
  sleep "$(awk -v ms="$t" 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill_everything_in_product
  finished=no
  if pane "$session" | grep -qF "upgraded to the plus version"; then finished=yes; fi
  tmux -S "$socket" kill-session -t "$session" 2>/dev/null || true
  if check_product "kill at $t ms"; then verdict=ok; else verdict=FAILED; failures=$((failures + 1)); fi
  printf 'kill at %5d ms: %-45s %s%s\n' "$t" "$(stage_of $finished)" "$verdict" \
    "$([ "$leftovers" -gt 0 ] && echo ", $leftovers temporary file(s) left" || true)"
  # The product run again later: the first kill that left a temporary file
  # behind (which the new run must remove), else the one half-way through.
  if [ -z "$halfway" ] && { [ "$leftovers" -gt 0 ] || [ "$t" -ge $((duration / 2)) ]; }; then
    halfway=$t
    rm -rf "$work/halfway"
    cp -a "$product" "$work/halfway"
  fi
  [ "$finished" = yes ] && break
  t=$((t + step))
  [ "$t" -le $((duration * 3)) ] || { echo "the success message never came before a kill"; exit 1; }
done

# --- A product killed half-way, upgraded again --------------------------------------
if [ -n "$halfway" ]; then
  rm -rf "$guard"
  mkdir -p "$guard"
  echo "the guard's own file" > "$guard/guard.txt"
  cp -a "$work/halfway" "$product"
  rm -f "$work/status"
  start_installer rerun
  start_upgrade rerun
  if wait_for_text rerun "upgraded to the plus version" 3000; then
    tmux -S "$socket" send-keys -t rerun Space
    for _ in $(seq 1 250); do [ -f "$work/status" ] && break; sleep 0.02; done
  fi
  if [ "$(cat "$work/status" 2>/dev/null)" = 0 ] && [ "$(cat "$product/qel.vrs")" = "$new_line" ] &&
     check_product "run again after the kill at $halfway ms" && [ "$leftovers" = 0 ]; then
    echo "run again after the kill at $halfway ms: upgraded, no temporary file left, ok"
  else
    echo "run again after the kill at $halfway ms: FAILED"; pane rerun; failures=$((failures + 1))
  fi
fi

[ "$failures" = 0 ] || { echo "$failures kill point(s) left the product damaged"; exit 1; }
echo "installer killed at $point points: every file old or new, ok"
