#!/usr/bin/env bash
# Bookings from two machines at once into one journal on a shared folder. Two
# mounts of one served folder play the two machines: two bindfs mounts, and,
# where sshd and sshfs are there, two sshfs mounts through an sshd of its own
# on a free loopback port (optionally through delay_relay.py, which gives every
# round trip the delay asked for). A flock taken through one mount is never
# seen through the other, as between two machines. For each build given and
# each size of the crowd, book_at_once.py runs rounds of logins and logouts,
# half through each mount at once, each round on a new journal, and prints
# what the journals then hold (see its text for the words). Asserts nothing;
# leaves nothing mounted or running.
#
#   bench/share_concurrency.sh PROGRAM [BEFORE]
#     PROGRAM: the tesseda binary to measure; BEFORE: an earlier one, beside it.
#     ROUNDS (default 20), SIDES (runs through each mount at once, default "8 4"),
#     MOUNTS (default "bindfs sshfs") and DELAY (the sshfs round trip in ms,
#     default 0: no relay) choose the cases.
# Needs root, bindfs, python3; sshfs and openssh-server for the sshfs mounts.
set -euo pipefail
bench_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/sshd_share.sh
. "$bench_dir/sshd_share.sh"
take_programs "$@"
rounds=${ROUNDS:-20}
sides=${SIDES:-8 4}
kinds=${MOUNTS:-bindfs sshfs}
delay=${DELAY:-0}

share_work concurrency a b

mount_both() {  # bindfs or sshfs
  local p port
  for p in "${points[@]}"; do
    if [ "$1" = bindfs ]; then
      bindfs "$served" "$p"
    else
      port=$sshd_port
      [ -n "$relay_pid" ] && port=$relay_port
      sshfs_mount "$port" "$served" "$p"
    fi
  done
}
unmount_both() {
  local p
  for p in "${points[@]}"; do unmount "$p"; done
}

machine_load ""
for kind in $kinds; do
  if [ "$kind" = sshfs ]; then
    if ! command -v sshfs >/dev/null || [ ! -x /usr/sbin/sshd ]; then
      echo "sshfs: left out (needs sshfs and openssh-server)"
      continue
    fi
    [ -n "$sshd_pid" ] || start_sshd
    if [ "$delay" != 0 ] && [ -z "$relay_pid" ]; then start_relay "$delay"; fi
  fi
  mount_both "$kind"
  for side in $sides; do
    for build in $(builds); do
      program=$(program_of "$build")
      # A folder of its own for each case: no mount has anything of it cached.
      case=$kind-$side-$build
      mkdir "$served/$case"
      printf '%-6s %2d+%-2d %2d rounds  %-6s  ' "$kind" "$side" "$side" "$rounds" "$build"
      python3 "$bench_dir/book_at_once.py" "$program" "$served/$case" "${points[0]}/$case" \
        "${points[1]}/$case" "$rounds" "$side"
    done
  done
  unmount_both
done
machine_load afterwards
