# Sourced by the benchmarks on a share: an sshd of their own on a free port of
# the loopback (its own keys and config in $work, which the caller made and
# removes; it lets in only the key made here), and sshfs mounts through it.
# The caller kills $sshd_pid when done.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Waits (at most 5 s) until something listens on the loopback port.
await_port() {
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on port $1"; return 1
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

sshfs_mount() {  # port, the served folder, the mount point
  sshfs -p "$1" -o IdentityFile="$work/user_key",StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null,LogLevel=ERROR "root@127.0.0.1:$2" "$3"
}
