#!/usr/bin/env bash
# Latency of a run of tesseda, against the floor: a minimal C program doing the
# same file work (bench/latency/floor.c). Times side by side, over many rounds:
# start-up alone, `info`, and a `login` + `logout` pair on a journal with a small
# track file, each for a build with the shared C++ runtime ("shared") and one with
# the static C++ runtime that the project builds by default ("static"); and,
# where Timewarrior is installed (or can be, as root), `timew start` + `timew stop`
# on a fresh database. Prints medians and ratios; asserts nothing.
#
# The rounds run on one core (the first this shell may use, where taskset is
# installed): left to move between cores, a short run pays for cold caches and
# for the journal flushes of the bookings beside it, far more than the floor does,
# and the ratios wander by several hundredths from one run to the next.
#
#   bench/latency.sh            ROUNDS=1000 bench/latency.sh
#   BENCH_DIR=/some/disk/dir bench/latency.sh   (where the journals live; the
#                                                disk decides what fsync costs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-300}
out=$root/build-bench
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))  # the machine may be shared

build() {  # name, whether the C++ runtime is linked in
  cmake -S "$root" -B "$out/$1" -DTESSEDA_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSEDA_STATIC_CXX="$2" >/dev/null
  cmake --build "$out/$1" -j "$jobs" --target tesseda >/dev/null
}
echo "building ..."
build shared OFF
build static ON
cc -O2 -o "$out/floor" "$root/bench/latency/floor.c"
cc -O2 -o "$out/runner" "$root/bench/latency/runner.c"

if [ -n "${BENCH_DIR:-}" ]; then
  work=$(mktemp -d "$BENCH_DIR/tesseda-latency-XXXXXX")
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT
case "$root$work" in *' '*) echo "latency.sh: paths with blanks are not supported" >&2; exit 2 ;; esac
cd "$work"

# A small project: three sources and a track file naming them, one journal per
# build (and one for the floor) so that each case keeps its own state.
for f in main.c util.c util.h; do head -c 3000 /dev/urandom | base64 >"$f"; done
for j in shared static floor; do
  printf '// the sources\nmain.c;   the program\nutil.c;\nutil.h;   its header\n' >"$j.trk"
done
"$out/shared/tesseda" create shared </dev/null >/dev/null || true
"$out/static/tesseda" create static </dev/null >/dev/null || true
head -c 400 /dev/zero >floor.td

shrd=$out/shared/tesseda
stat=$out/static/tesseda
flr=$out/floor
cases=(
  "start:floor=$flr start x"
  "start:shared=$shrd"
  "start:static=$stat"
  "info:floor=$flr read floor"
  "info:shared=$shrd info shared"
  "info:static=$stat info static"
  "login+logout:floor=$flr update floor;$flr update floor"
  "login+logout:shared=$shrd login shared ada;$shrd logout shared ada"
  "login+logout:static=$stat login static ada;$stat logout static ada"
)

timew_note=""
if ! command -v timew >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "installing timewarrior ..."
  (apt-get update -qq && apt-get install -y -qq timewarrior) >/dev/null 2>&1 || true
fi
if command -v timew >/dev/null; then
  export TIMEWARRIORDB=$work/timew
  mkdir -p "$TIMEWARRIORDB/data"
  : >"$TIMEWARRIORDB/timewarrior.cfg"
  tw=$(command -v timew)
  # An interval must end after the second it starts in, and rounds follow each
  # other within milliseconds: so each start lies a second back and takes the
  # place of the interval before it.
  if "$tw" start 1s ago :adjust </dev/null >/dev/null 2>&1 && "$tw" stop </dev/null >/dev/null 2>&1; then
    cases+=("login+logout:timew=$tw start 1s ago :adjust;$tw stop")
  else
    timew_note="timew is installed but start/stop failed on a fresh database: not compared"
  fi
else
  timew_note="Timewarrior is not installed (run as root to install it): not compared"
fi

pin=()
if command -v taskset >/dev/null; then
  core=$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')
  pin=(taskset -c "$core")
fi
echo "rounds: $rounds, journals on $(stat -f -c %T "$work") ($work)"
echo "cores: ${pin[*]:-not pinned (taskset is not installed)}"
echo "binaries: shared $(stat -c %s "$shrd") bytes, static C++ runtime $(stat -c %s "$stat") bytes"
echo
"${pin[@]}" "$out/runner" "$rounds" "${cases[@]}" | awk -v note="$timew_note" '
  function ms(us) { return sprintf("%.3f", us / 1000) }
  {
    split($1, part, ":"); kind = part[1]; who = part[2]
    med[$1] = $2; p10[$1] = $3; p90[$1] = $4; fail[$1] = $5; order[n++] = $1
  }
  END {
    printf "%-22s %10s %10s %10s %8s %9s\n", "case", "median ms", "p10 ms", "p90 ms", "failed", "x floor"
    for (i = 0; i < n; i++) {
      c = order[i]; split(c, part, ":"); f = part[1] ":floor"
      ratio = (f in med && med[f] > 0) ? sprintf("%.2f", med[c] / med[f]) : "-"
      printf "%-22s %10s %10s %10s %8d %9s\n", c, ms(med[c]), ms(p10[c]), ms(p90[c]), fail[c], ratio
    }
    print ""
    for (i = 0; i < n; i++) if (fail[order[i]] > 0)
      printf "note: %s failed in %d rounds (its figures are not those of working commands)\n", order[i], fail[order[i]]
    for (k = 0; k < 2; k++) {
      build = k == 0 ? "shared" : "static"
      printf "target (%s build): info and login+logout at most 1.30 x the floor:", build
      printf " info %.2f, login+logout %.2f\n", med["info:" build] / med["info:floor"], med["login+logout:" build] / med["login+logout:floor"]
      if ("login+logout:timew" in med)
        printf "target (%s build): login+logout at most 1/3 of timew start + stop: %.2f of it (%s ms against %s ms)\n", build, med["login+logout:" build] / med["login+logout:timew"], ms(med["login+logout:" build]), ms(med["login+logout:timew"])
    }
    if (!("login+logout:timew" in med)) print "note: " note
    for (k = 0; k < 3; k++) {
      kind = k == 0 ? "start" : k == 1 ? "info" : "login+logout"
      d = med[kind ":shared"]; s = med[kind ":static"]
      printf "static C++ runtime, %s: %s ms against %s ms (%+.1f%%)\n", kind, ms(s), ms(d), (s - d) * 100 / d
    }
  }'
