#!/usr/bin/env bash
# The whole kill-point table, run on demand (the test command runs a part of it,
# for its time): each scenario's run killed at each of its system calls, then,
# for each state that a kill left, the next booking killed at each of its own
# calls (and once not), then a third booking. Prints, per scenario, the kills
# tried and the states found after each step; fails where a third booking finds
# the journal's two files disagreeing.
#
#   tests/kill_table.sh BUILD
#     BUILD: a build folder configured with -DTESSEDA_TESTS=ON (built here).
set -euo pipefail
build=${1:?a build folder configured with -DTESSEDA_TESTS=ON}
cmake --build "$build" -j "$(nproc)" --target tesseda tesseda_tests >/dev/null
tests=$("$build/tesseda_tests" --gtest_list_tests --gtest_filter='KillPoints/KilledTwice.*' |
        awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
start=$SECONDS
status=0
# One scenario a process, in parallel.
printf '%s\n' $tests | TESSEDA_KILL_TABLE=full xargs -P "$(nproc)" -I{} sh -c \
  '"$1" --gtest_filter="$2" >"$3/$(echo "$2" | tr / _)" 2>&1' sh "$build/tesseda_tests" {} "$out" ||
  status=$?
for t in $tests; do
  f=$out/$(echo "$t" | tr / _)
  grep -v '^\[\|^Note: \|^$' "$f" || true
done
echo "whole table: $((SECONDS - start)) s"
exit "$status"
