#!/usr/bin/env bash
# The kit's Ansible role over real SSH: an sshd of the test's own on a free
# port of 127.0.0.1 (throwaway host and user keys, all in a scratch
# directory), and an inventory of four installations: QEL 6.2 (changed),
# already upgraded (ok), an obstacle in the way (failed, the product's files
# as they were, the cause in the output) and a damaged installer (failed,
# nothing written). The play run again changes nothing; in check mode it
# runs the dry run and changes nothing at all.
#   kit_ansible.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
bin="$build/bin"
source "$(dirname "$0")/lib/test_lib.sh"
need ansible-playbook "scripts/install-deps.sh installs ansible"
need ssh "scripts/install-deps.sh installs openssh-server"
need ssh-keygen
need python3
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "no sshd here (scripts/install-deps.sh installs openssh-server)"
keep_going=1

work=$(mktemp -d)
sshd_pid=
cleanup() {
  [ -z "$sshd_pid" ] || kill "$sshd_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- sshd on a free port, keys of its own ---------------------------------------
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/sshd_config" << CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
CONFIG
# Privilege separation wants its empty directory.
[ -d /run/sshd ] || mkdir -p /run/sshd 2> /dev/null || true
"$sshd" -D -e -f "$work/sshd_config" 2> "$work/sshd.log" &
sshd_pid=$!
ssh_options=(-o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no -o BatchMode=yes -o LogLevel=ERROR
  -i "$work/user_key" -p "$port")
for _ in $(seq 1 100); do
  ssh "${ssh_options[@]}" "$(id -un)@127.0.0.1" true < /dev/null 2> /dev/null && break
  kill -0 "$sshd_pid" 2> /dev/null || { cat "$work/sshd.log" >&2; skip "sshd does not start here"; }
  sleep 0.1
done
ssh "${ssh_options[@]}" "$(id -un)@127.0.0.1" true < /dev/null || { cat "$work/sshd.log" >&2; fail "no SSH login"; exit 1; }

# --- The installer under ssh -T, every option: no terminal there ------------------
demo="$work/demo"
bash "$source/scripts/make-demo.sh" "$build" "$demo" > /dev/null
for option in --help --version --check --list --dry-run; do
  ssh -T "${ssh_options[@]}" "$(id -un)@127.0.0.1" "cd '$demo' && ./upgr62.exe $option" < /dev/null > "$work/out" 2>&1 ||
    fail "$option under ssh -T: status $?: $(cat "$work/out")"
done

# --- Four installations -----------------------------------------------------------
products="$work/products"
mkdir -p "$products"
for name in qel62 upgraded obstacle damaged; do
  cp -R "$source/demo/installation" "$products/$name"
  "$bin/upgr62-pack" version-file "$products/$name/qel.vrs"
done
cp "$demo/upgr62.exe" "$work/upgr62.exe"
# Upgraded already, by the installer itself.
(cd "$products/upgraded" && cp "$work/upgr62.exe" . && ./upgr62.exe --unattended > /dev/null 2>&1)
# A folder where the installer writes the extractor: the run fails before it
# touches a file of the product.
mkdir "$products/obstacle/pkunzip.exe"
cp "$work/upgr62.exe" "$work/damaged.exe"
python3 - "$work/damaged.exe" << 'PY'
import os, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(os.path.getsize(sys.argv[1]) - 100)
    byte = f.read(1)
    f.seek(-1, 1)
    f.write(bytes([byte[0] ^ 0x40]))
PY
state_of() { (cd "$products/$1" && find . -path ./upgr62.exe -prune -o -printf '%p %s\n' | sort && md5sum qel.vrs qel.exe); }
obstacle_before=$(state_of obstacle)
damaged_before=$(state_of damaged)

cat > "$work/inventory" << INVENTORY
[qel_products]
qel62 qel_upgrade_directory=$products/qel62
upgraded qel_upgrade_directory=$products/upgraded
obstacle qel_upgrade_directory=$products/obstacle
damaged qel_upgrade_directory=$products/damaged qel_upgrade_installer=$work/damaged.exe

[qel_products:vars]
ansible_host=127.0.0.1
ansible_port=$port
ansible_user=$(id -un)
ansible_ssh_private_key_file=$work/user_key
ansible_ssh_common_args='-o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no -o LogLevel=ERROR'
ansible_python_interpreter=$(command -v python3)
qel_upgrade_installer=$work/upgr62.exe
qel_upgrade_log_dir=$work/logs
INVENTORY

# The role as the kit installs it.
[ -f "$build/kit_layout.sh" ] || fail "$build/kit_layout.sh is missing; configure the build again"
source "$build/kit_layout.sh"
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; exit 1; }
role_dir="$work/prefix/$ansibledir"
[ -f "$role_dir/site.yml" ] || { fail "the installed kit has no Ansible role in $ansibledir"; exit 1; }
export ANSIBLE_HOME="$work/ansible-home" ANSIBLE_LOCAL_TEMP="$work/ansible-local" ANSIBLE_REMOTE_TEMP="$work/ansible-remote"
export ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_ROLES_PATH="$role_dir/roles" ANSIBLE_NOCOLOR=1
export ANSIBLE_STDOUT_CALLBACK=ansible.posix.json ANSIBLE_FORKS=4 ANSIBLE_RETRY_FILES_ENABLED=False
export ANSIBLE_PIPELINING=True

# Runs the play; its stats per host go to $work/stats-NAME.json.
play() {
  local name=$1
  shift
  ansible-playbook -i "$work/inventory" "$role_dir/site.yml" "$@" < /dev/null > "$work/play-$name.json" 2> "$work/play-$name.err" || true
  python3 - "$work/play-$name.json" "$work/stats-$name.json" << 'PY' || fail "the play $name printed no result: $(cat "$work/play-$name.err")"
import json, sys
result = json.load(open(sys.argv[1]))
json.dump(result["stats"], open(sys.argv[2], "w"))
PY
}
# expect_host PLAY HOST changed|ok|failed
expect_host() {
  local play=$1 host=$2 want=$3
  local got
  got=$(python3 -c '
import json, sys
s = json.load(open(sys.argv[1]))[sys.argv[2]]
print("failed" if s["failures"] or s["unreachable"] else "changed" if s["changed"] else "ok")' "$work/stats-$play.json" "$host")
  [ "$got" = "$want" ] || fail "play $play: $host is $got, expected $want"
}
# The message of the failed task of a host, in the play's output.
failure_message() {
  python3 -c '
import json, sys
for play in json.load(open(sys.argv[1]))["plays"]:
    for task in play["tasks"]:
        result = task["hosts"].get(sys.argv[2], {})
        if result.get("failed"): print(result.get("msg", ""))' "$work/play-$1.json" "$2"
}

play check --check
for host in qel62 obstacle; do expect_host check "$host" changed; done
expect_host check upgraded ok
expect_host check damaged failed
for host in qel62 obstacle damaged; do
  [ ! -e "$products/$host/upgr62.exe" ] || fail "the check mode copied the installer into $host"
done
[ "$(state_of obstacle)" = "$obstacle_before" ] || fail "the check mode changed the obstacle's product"

play first
expect_host first qel62 changed
expect_host first upgraded ok
expect_host first obstacle failed
expect_host first damaged failed
plus_line=$(sed -n 's/^QEL_PLUS_VERSION_LINE:STRING=//p' "$build/CMakeCache.txt")
printf '%s\r\n' "$plus_line" > "$work/plus.vrs"
cmp -s "$work/plus.vrs" "$products/qel62/qel.vrs" || fail "qel62 was not upgraded: qel.vrs holds $(cat -v "$products/qel62/qel.vrs")"
# Taken whole before they are searched: grep -q stops reading at the first
# match, and the writer would then fail on the closed pipe.
obstacle_message=$(failure_message first obstacle)
grep -qF "for a replacement file." <<< "$obstacle_message" ||
  fail "the obstacle's failure does not name whom to write to: $obstacle_message"
damaged_message=$(failure_message first damaged)
grep -qF "upgr62.exe is damaged" <<< "$damaged_message" ||
  fail "the damaged installer's failure does not say so: $damaged_message"
# The product's own files stay as they were; the temporaries the failed run
# left are the upgrade's as its screens leave them.
for file in qel.exe qel.hlp; do
  cmp -s "$source/demo/installation/$file" "$products/obstacle/$file" || fail "the failed run changed the obstacle's $file"
done
cmp -s "$products/damaged/qel.vrs" "$products/obstacle/qel.vrs" || fail "the failed run changed the obstacle's qel.vrs"
[ "$(state_of damaged)" = "$damaged_before" ] ||
  fail "the damaged installer wrote into its product: $(diff <(echo "$damaged_before") <(state_of damaged))"
for host in qel62 upgraded obstacle damaged; do
  [ -s "$work/logs/$host.log" ] || fail "no log fetched for $host"
done
python3 - "$work/logs/qel62.log" << 'PY' || fail "the fetched log of qel62 does not say upgraded"
import json, sys
assert json.loads(open(sys.argv[1]).read().splitlines()[-1])["outcome"] == "upgraded"
PY

play again
for host in qel62 upgraded; do expect_host again "$host" ok; done
for host in obstacle damaged; do expect_host again "$host" failed; done
finish
