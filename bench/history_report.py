#!/usr/bin/env python3
"""Prints bench/history's figures: what a run with a long history costs.

history_report.py RESULTS HISTORY_BYTES: RESULTS holds one tab-separated line
a run: build (this or other), label (none or history), start and end (ms
since the epoch, taken by the script around the run), dralmo's log file,
"user sys maxrss_kb wall status" from /usr/bin/time, and the check of the
file afterwards (ok, new-inode, or what was wrong).

From the log: start to connected is the time from the start to "connected
to"; idle end to exit is the time from "no connetion", which the stop
sequence logs as it closes the connection, to the end. Runs that failed
are counted, not measured. Exits 1 when no run of a build could be measured.
"""

import collections
import datetime
import statistics
import sys

MB = 1 << 20


def log_ms(path, text):
    """Time (ms since the epoch) of the first log line with `text`, or None."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                stamp, _, rest = line.rstrip("\n").partition(" ")
                if rest.startswith(text):
                    when = datetime.datetime.fromisoformat(stamp)  # local time, as dralmo logs it
                    return when.timestamp() * 1000
    except OSError:
        pass
    return None


def main():
    results, history_bytes = sys.argv[1], int(sys.argv[2])
    runs = collections.defaultdict(list)
    checks = collections.defaultdict(collections.Counter)
    with open(results) as f:
        for line in f:
            build, label, start, end, log, figures, check = line.rstrip("\n").split("\t")
            checks[(build, label)][check] += 1
            user, sys_, rss, wall, _ = figures.split()
            connected, closed = log_ms(log, "connected to "), log_ms(log, "no connetion")
            run = {"cpu": float(user) + float(sys_), "rss": int(rss) * 1024 / MB, "wall": float(wall)}
            if connected is not None and check in ("ok", "new-inode"):
                run["connect"] = (connected - float(start)) / 1000
            if closed is not None and check in ("ok", "new-inode"):
                run["end"] = (float(end) - closed) / 1000
            runs[(build, label)].append(run)

    def median(key, build, label):
        values = [run[key] for run in runs.get((build, label), []) if key in run]
        return statistics.median(values) if values else None

    def shown(value, unit):
        return "-" if value is None else f"{value:.2f} {unit}"

    print(f"history {history_bytes / MB:.1f} MB; medians")
    head = f"{'build':7}{'capture file':14}{'start to connected':>20}{'idle end to exit':>18}{'CPU':>10}" \
           f"{'peak RSS':>12}{'wall':>10}  file afterwards"
    print(head)
    status = 0
    for build in ("this", "other"):
        for label in ("none", "history"):
            if (build, label) not in runs:
                continue
            told = ", ".join(f"{n} {check}" for check, n in sorted(checks[(build, label)].items()))
            print(f"{build:7}{label:14}{shown(median('connect', build, label), 's'):>20}"
                  f"{shown(median('end', build, label), 's'):>18}{shown(median('cpu', build, label), 's'):>10}"
                  f"{shown(median('rss', build, label), 'MB'):>12}{shown(median('wall', build, label), 's'):>10}"
                  f"  {told}")
        if ("this", "history") in runs and median("connect", build, "history") is None and build == "this":
            status = 1
    for key, runs_of in sorted(runs.items()):
        listed = ", ".join(f"{run.get('connect', float('nan')):.2f}/{run.get('end', float('nan')):.2f}"
                           for run in runs_of)
        print(f"  each run, connected/exit s, {key[0]} {key[1]}: {listed}")
    return status


if __name__ == "__main__":
    sys.exit(main())
