# Sourced by the end-to-end scripts.
#   upgrade_in_tmux SOCKET DIRECTORY PROGRAM
# runs the real installer PROGRAM in DIRECTORY in a tmux pane of 80 x 25 on a
# server of its own (its socket SOCKET in the caller's scratch folder; the
# caller kills the server), answers 1, y and a key as a user does, and prints
# the installer's exit status. A screen that never comes is shown on standard
# error and the function fails.
upgrade_in_tmux() {
  local socket=$1 directory=$2 program=$3
  local status_file="$socket.status"
  rm -f "$status_file"
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "cd '$directory' && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 './$program'; echo \$? > '$status_file'; sleep 30"
  local text answer
  for text in "Your choice:" "(y/n) ?" "Thank you very much for registering"; do
    for _ in $(seq 1 200); do
      tmux -S "$socket" capture-pane -p -t 0 | grep -qF -- "$text" && break
      sleep 0.1
    done
    if ! tmux -S "$socket" capture-pane -p -t 0 | grep -qF -- "$text"; then
      tmux -S "$socket" capture-pane -p -t 0 >&2
      echo "the installer did not show \"$text\"" >&2
      return 1
    fi
    case $text in
      "Your choice:") answer=(1 Enter) ;;
      "(y/n) ?") answer=(y Enter) ;;
      *) answer=(Space) ;;
    esac
    tmux -S "$socket" send-keys -t 0 "${answer[@]}"
  done
  for _ in $(seq 1 100); do
    [ -s "$status_file" ] && break
    sleep 0.1
  done
  cat "$status_file" 2> /dev/null || echo "none"
}
