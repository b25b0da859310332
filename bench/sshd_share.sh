# shellcheck shell=bash
# Sourced by the benchmarks on a share. share_work sets up their folders: $work
# (removed at exit, with everything mounted below it unmounted and the daemons
# started here killed) and $served in it, the folder that the mounts serve. An
# sshd of their own on a free port of the loopback (its own keys and config in
# $work; it lets in only the key made here), optionally behind delay_relay.py,
# and sshfs mounts through it. The programs measured: PROGRAM [BEFORE] from the
# command line, each case run for the builds that `builds` names.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Waits (at most 5 s) until something listens on the loopback port.
await_port() {
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on port $1"; return 1
}

share_work() {  # the work folder's name, then the names of the mount points in it
  local name=$1
  shift
  work=$(mktemp -d "/tmp/tesseda-$name-XXXXXX")
  served=$work/served
  points=("${@/#/$work/}")
  mkdir -p "$served" "${points[@]}"
  sshd_pid=
  relay_pid=
  trap share_cleanup EXIT
}

unmount() {  # a mount point
  fusermount3 -u "$1" 2>/dev/null || fusermount -u "$1" 2>/dev/null || umount -l "$1"
}

share_cleanup() {
  local p
  for p in "${points[@]}"; do
    if mountpoint -q "$p"; then unmount "$p" || true; fi
  done
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}

start_sshd() {
  ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
  cp "$work/user_key.pub" "$work/authorized_keys"
  sshd_port=$(free_port)
  cat >"$work/sshd_config" <<CONFIG
Port $sshd_port
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
Subsystem sftp internal-sftp
CONFIG
  mkdir -p /run/sshd
  /usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
  sshd_pid=$!
  await_port "$sshd_port"
}

# delay_relay.py in front of the sshd, on $relay_port.
start_relay() {  # the round trip in ms
  relay_port=$(free_port)
  python3 "$(dirname "${BASH_SOURCE[0]}")/delay_relay.py" "$relay_port" "$sshd_port" "$1" &
  relay_pid=$!
  await_port "$relay_port"
}
stop_relay() { kill "$relay_pid"; wait "$relay_pid" 2>/dev/null || true; relay_pid=; }

sshfs_mount() {  # port, the served folder, the mount point
  sshfs -p "$1" -o IdentityFile="$work/user_key",StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null,LogLevel=ERROR "root@127.0.0.1:$2" "$3"
}

take_programs() {  # PROGRAM [BEFORE]
  after=$(realpath "${1:?the tesseda binary to measure}")
  before=${2:+$(realpath "$2")}
}
builds() { echo ${before:+before} after; }
program_of() { if [ "$1" = before ]; then echo "$before"; else echo "$after"; fi; }

machine_load() {  # "" at the start, "afterwards" at the end
  if [ -z "$1" ]; then
    echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  else
    echo "machine $1: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  fi
}
