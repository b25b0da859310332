#!/usr/bin/env python3
"""Rounds of concurrent bookings through two mounts of one folder.

    book_at_once.py PROGRAM SERVED MOUNT_A MOUNT_B ROUNDS RUNS_A_SIDE

Each round makes a new journal through MOUNT_A, then starts 2 * RUNS_A_SIDE
logins and logouts of PROGRAM at once, half of them in MOUNT_A and half in
MOUNT_B (every login answers an estimate question with 0 hours 5 minutes).
Afterwards it reads the journal from SERVED (the folder itself) and counts:

  booked     runs that said "Entry logged" (status 0)
  entries    the entries those runs booked: one each, and the estimated entry
             of a login over an open period (its line just before the login's)
  lost       of those entries, how many the record does not count
  missing    runs whose own line (the number their panel showed, their
             command, their name) is not in the text log
  shown      runs that showed their user a number another run had shown
  numbers    entry numbers shown by more than one run
  doubled    entry numbers that the text log holds more than once
  titles     title blocks, summed over the rounds' journals
  journals   the journals that have a text log (one whose runs were all
             logouts found nothing to book)
  refused    runs that ended otherwise than booked or "nobody logged in" (7)
  unequal    journals whose text log numbers are not 1 to the record's count

and prints them as one line of "name=value" words.
"""
import os
import random
import re
import struct
import subprocess
import sys
import threading

TOTAL = re.compile(rb"Total log entrys +-> (\d+)")
ENTRY = re.compile(rb"^ +(\d+) (login |logout) ", re.M)
ANSWERS = b"0\r5\r" * 40


def run(program, folder, args):
    p = subprocess.run([program] + args, cwd=folder, input=ANSWERS,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout


def record_count(path):
    with open(path, "rb") as f:
        image = f.read(400)
    # total_entrys: 16 bits, little-endian, at offset 16.
    return struct.unpack_from("<H", image, 16)[0] if len(image) == 400 else -1


def estimated_before(log, at, n):
    """Whether the login line at that offset follows its estimated entry: the
    estimated logout line numbered one less, its summary and an empty line."""
    before = log[:at].split(b"\r\n")[-4:-1]
    return len(before) == 3 and before[0].startswith(b" %4d logout      ** estimated time **" % (n - 1))


def one_round(program, served, mounts, number, runs_a_side, tally):
    journal = "j%d" % number
    for suffix in (".td", ".log"):
        if os.path.exists(os.path.join(served, journal + suffix)):
            os.remove(os.path.join(served, journal + suffix))
    run(program, mounts[0], ["create", journal])
    rng = random.Random(number + 1)
    runs = []
    for i in range(2 * runs_a_side):
        runs.append({"machine": i % 2, "command": rng.choice(["login", "logout"]),
                     "name": "r%du%d" % (number, i)})

    def book(r):
        r["status"], r["out"] = run(program, mounts[r["machine"]],
                                    [r["command"], journal, r["name"]])

    threads = [threading.Thread(target=book, args=(r,)) for r in runs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    log = b""
    if os.path.exists(os.path.join(served, journal + ".log")):
        with open(os.path.join(served, journal + ".log"), "rb") as f:
            log = f.read()
    in_log = {}
    for m in ENTRY.finditer(log):
        in_log[int(m.group(1))] = in_log.get(int(m.group(1)), 0) + 1
    tally["doubled"] += sum(1 for c in in_log.values() if c > 1)
    tally["titles"] += log.count(b" Text log for ")
    tally["journals"] += bool(log)
    count = record_count(os.path.join(served, journal + ".td"))
    numbers = [int(m.group(1)) for m in ENTRY.finditer(log)]
    tally["unequal"] += numbers != list(range(1, count + 1))
    shown = {}
    booked = 0
    for r in runs:
        if r["status"] == 7 and r["command"] == "logout":
            continue
        if r["status"] != 0:
            tally["refused"] += 1
            continue
        tally["booked"] += 1
        m = TOTAL.search(r["out"])
        n = int(m.group(1)) if m else 0
        shown[n] = shown.get(n, 0) + 1
        if shown[n] > 1:
            tally["shown"] += 1
        line = (" %4d %-7s %s" % (n, r["command"], r["name"])).encode()
        at = log.find(line)
        tally["missing"] += at < 0
        booked += 1 + (at >= 0 and estimated_before(log, at, n))
    tally["numbers"] += sum(1 for c in shown.values() if c > 1)
    tally["entries"] += booked
    tally["lost"] += max(0, booked - count)


def main():
    program, served, mount_a, mount_b = sys.argv[1:5]
    rounds, runs_a_side = int(sys.argv[5]), int(sys.argv[6])
    tally = dict.fromkeys(["booked", "entries", "lost", "missing", "shown", "numbers", "doubled",
                           "titles", "journals", "refused", "unequal"], 0)
    for number in range(rounds):
        one_round(program, served, (mount_a, mount_b), number, runs_a_side, tally)
    print(" ".join("%s=%d" % kv for kv in tally.items()))


main()
