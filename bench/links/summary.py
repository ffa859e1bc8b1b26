"""Medians and ratios of bench/links/run.sh from its result files ("sample NAME MS" and
"count NAME N" lines; the file name ends in the vault's size)."""

import collections
import re
import statistics
import sys


def read(path):
    values = collections.defaultdict(list)
    for line in open(path, encoding="utf-8"):
        kind, name, value = line.split()
        values[(kind, name)].append(float(value))
    return values


def med(values, name, kind="sample"):
    found = values.get((kind, name))
    return statistics.median(found) if found else float("nan")


print("| vault | move | notes rewritten / links | candidates | preview | move (command) | move (steps) "
      "| registry lock held | baseline | move / baseline (goal 3x) |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|---|")
for path in sys.argv[1:]:
    size = re.search(r"(\d+)\.txt$", path).group(1)
    v = read(path)
    for move, what in (("hub", f"hub renamed ({med(v, 'linkers', 'count'):.0f} notes link to it)"),
                       ("folder", f"folder moved ({med(v, 'folder_notes', 'count'):.0f} notes)")):
        if (("sample", f"{move}_steps")) not in v:
            continue
        base = med(v, f"{move}_baseline")
        command = med(v, f"{move}_command")
        steps = med(v, f"{move}_steps")
        worst = max(command, steps) / base
        print(f"| {size} | {what} | {med(v, f'{move}_rewritten', 'count'):.0f} / {med(v, f'{move}_links', 'count'):.0f} "
              f"| {med(v, f'{move}_found', 'count'):.0f} | {med(v, f'{move}_preview'):.0f} | {command:.0f} | {steps:.0f} "
              f"(search {med(v, f'{move}_candidates'):.0f}, plan {med(v, f'{move}_plan'):.0f}) "
              f"| {med(v, f'{move}_lock'):.0f} | {base:.0f} | {worst:.2f}x ({'met' if worst <= 3 else 'missed'}) |")
