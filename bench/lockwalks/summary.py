#!/usr/bin/env python3
"""The table of bench/lockwalks/run.sh: per command the median (and max) of its time and of the
longest wait for the registry lock while it ran, base beside head."""
import re
import statistics
import sys
from collections import defaultdict

samples = defaultdict(list)
loads = defaultdict(list)
order = []
failures = []
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("failed "):
        failures.append(line.strip())
        continue
    m = re.match(r"round \d+: (\w+) \(load ([\d.]+)", line)
    if m:
        loads[m.group(1)].append(float(m.group(2)))
        continue
    m = re.match(r"sample (\w+) (.+) ([\d.]+)$", line.rstrip("\n"))
    if not m:
        continue
    side, name, ms = m.group(1), m.group(2), float(m.group(3))
    samples[(side, name)].append(ms)
    if name not in order:
        order.append(name)


def cell(side, name):
    values = samples.get((side, name))
    if not values:
        return "–"
    return f"{statistics.median(values):.1f} / {max(values):.1f}"


print("load averages (1 min) at each process start: " +
      "; ".join(f"{side} {', '.join(f'{v:.1f}' for v in vs)}" for side, vs in loads.items()))
print()
print("| command | time, base | time, head | lock held, base | lock held, head |")
print("|---|---:|---:|---:|---:|")
for name in order:
    if name.endswith(" hold") or name == "open_vault":
        continue
    print(f"| `{name}` | {cell('base', name)} | {cell('head', name)} | "
          f"{cell('base', name + ' hold')} | {cell('head', name + ' hold')} |")
print()
print("(ms, median / max of the runs)")
for failure in failures:
    print(failure)
