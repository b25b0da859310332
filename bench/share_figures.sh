#!/usr/bin/env bash
# The track file scan on a shared folder: a login and a logout of the program
# on an sshfs mount of a folder served by an sshd of its own on the loopback,
# through delay_relay.py, which gives every round trip the delay asked for.
# Trees of N files in 100 folders (src\dNN\fNNNNNN.c), one track file listing
# them as written and one in capitals; the journal lies on the share too. Each
# run starts on a fresh mount (nothing cached yet, as for a booking hours after
# the last). Prints one line a case: the seconds of the login and of the logout,
# for each build given. Asserts nothing; leaves nothing running.
#
#   bench/share_figures.sh PROGRAM [BEFORE]
#     PROGRAM: the tesseda binary to measure; BEFORE: an earlier one, beside it.
#     SIZES (default "2000 20000") and DELAYS (round trips in ms, default "1 20")
#     choose the cases.
# Needs root (sshd), sshfs, openssh-server and python3.
set -euo pipefail
bench_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/sshd_share.sh
. "$bench_dir/sshd_share.sh"
take_programs "$@"
sizes=${SIZES:-2000 20000}
delays=${DELAYS:-1 20}
for tool in sshfs /usr/sbin/sshd python3 fusermount3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install sshfs openssh-server)"; exit 1; }
done

share_work share mnt
mnt=${points[0]}
start_sshd
mount_share() { sshfs_mount "$relay_port" "$served" "$mnt"; }

# The trees, built on the served folder's own disk.
for n in $sizes; do
  python3 - "$served/t$n" "$n" <<'EOF'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
written, capitals = [], []
for i in range(n):
    folder = "src/d%02d" % (i * 100 // n)
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    name = "%s/f%06d.c" % (folder, i)
    with open(os.path.join(root, name), "w") as f:
        f.write("x" * (i % 97 + 1))
    dos = name.replace("/", "\\")
    written.append("%s;   source %d\r\n" % (dos, i))
    capitals.append("%s;   source %d\r\n" % (dos.upper(), i))
for base, lines in (("written", written), ("capitals", capitals)):
    with open(os.path.join(root, base + ".trk"), "w", newline="") as f:
        f.write("// the benchmark's sources\r\n" + "".join(lines))
EOF
done

# One timed run of a program on a fresh mount: its seconds.
timed() {  # dir, program, arguments...
  local dir=$1 start end
  shift
  mount_share
  start=$(date +%s%N)
  (cd "$mnt/$dir" && "$@" </dev/null >/dev/null 2>&1) || echo "status $? of $*" >&2
  end=$(date +%s%N)
  unmount "$mnt"
  local hundredths=$(( (end - start + 5000000) / 10000000 ))
  printf '%d.%02d' $((hundredths / 100)) $((hundredths % 100))
}

machine_load ""
header="round trip  names  track file"
[ -n "$before" ] && header+="   before: login  logout"
header+="   after: login  logout"
echo "$header"
for rtt in $delays; do
  start_relay "$rtt"
  for n in $sizes; do
    for kind in written capitals; do
      line=$(printf '%7s ms  %5s  %-10s' "$rtt" "$n" "$kind")
      for build in $(builds); do
        program=$(program_of "$build")
        journal=${kind:0:1}_$build
        cp "$served/t$n/$kind.trk" "$served/t$n/$journal.trk"
        rm -f "$served/t$n/$journal.td" "$served/t$n/$journal.log"
        (cd "$served/t$n" && "$program" create "$journal" </dev/null >/dev/null 2>&1)
        login=$(timed "t$n" "$program" login "$journal" bench)
        logout=$(timed "t$n" "$program" logout "$journal" bench)
        line+=$(printf '   %13s  %6s' "$login" "$logout")
      done
      echo "$line"
    done
  done
  stop_relay
done
machine_load afterwards
