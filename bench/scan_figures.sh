#!/usr/bin/env bash
# The track file scan's figures side by side in one run: tsfs_bench on all the
# cores, on two (taskset -c 0,1) and on one (taskset -c 0); and its scan of
# 2000 names with each lookup made to wait 1 ms by strace, the stat loop under
# the same injection, on the same three sets of cores. Prints what tsfs_bench
# prints; asserts nothing.
#
#   bench/scan_figures.sh BUILD [BEFORE]
#     BUILD: a build folder configured with -DTESSEDA_BENCH=ON (built here);
#     BEFORE: an earlier build of the program, measured beside (lock held,
#     login + logout, info beside a slow login).
set -euo pipefail
build=${1:?a build folder made with -DTESSEDA_BENCH=ON}
before=${2:-}
cmake --build "$build" -j 8 --target tsfs_bench >/dev/null
bench=$build/tsfs_bench
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for cores in all 0,1 0; do
  run=()
  [ "$cores" = all ] || run=(taskset -c "$cores")
  echo
  echo "=== cores: $cores"
  "${run[@]}" "$bench" 100000 ${before:+--before "$before"}
  echo "--- each lookup made to wait 1 ms (cores: $cores)"
  "${run[@]}" strace -f -o /dev/null -e inject=newfstatat,statx,stat:delay_enter=1000 "$bench" --slow 2000
done
echo
echo "machine afterwards: load average $(cut -d' ' -f1-3 /proc/loadavg)"
