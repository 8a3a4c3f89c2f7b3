#!/usr/bin/env python3
"""Prints bench/run --paced's results: CPU per arrival beside socat's.

paced_report.py RESULTS COUNT SIZE PERIOD_MS: RESULTS holds one
tab-separated line a run: tool, kind (paced or burst), run, user s, sys s,
wall s, exit status, check. The cost of an arrival is the CPU of the paced
run less that of the same bytes in one burst, over COUNT arrivals. Exits 1
when a run failed or a capture was not byte-exact.
"""

import statistics
import sys


def main():
    path, count, size, period = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    cpu = {}
    failed = False
    with open(path) as f:
        for line in f:
            tool, kind, _, user, sys_, _, status, check = line.rstrip("\n").split("\t")
            if status != "0" or check != "ok" or user == "-":
                failed = True
                continue
            cpu.setdefault((tool, kind), []).append(float(user) + float(sys_))

    print(f"{count} arrivals of {size} bytes every {period} ms; medians of the runs that went well")
    head = ("tool", "paced CPU s", "burst CPU s", "CPU per arrival ms", "paced / burst", "runs")
    rows = [head]
    for tool in ("dralmo", "socat"):
        paced, burst = cpu.get((tool, "paced")), cpu.get((tool, "burst"))
        if not paced or not burst:
            rows.append((tool, "-", "-", "-", "-", "0"))
            continue
        p, b = statistics.median(paced), statistics.median(burst)
        rows.append((tool, f"{p:.3f}", f"{b:.3f}", f"{(p - b) / count * 1000:.3f}",
                     f"{p / b:.2f}" if b > 0 else "-", str(min(len(paced), len(burst)))))
    widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
    for r in rows:
        print("  " + "  ".join(c.rjust(w) if i else c.ljust(w) for i, (c, w) in enumerate(zip(r, widths))))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
