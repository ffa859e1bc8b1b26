#!/usr/bin/env python3
"""Medians of a search benchmark run and their ratios to ripgrep, as a Markdown table."""
import statistics
import sys
from collections import defaultdict

samples = defaultdict(lambda: defaultdict(list))
hits = {}
order = []
for line in open(sys.argv[1], encoding="utf-8"):
    parts = line.split()
    if parts[:1] == ["sample"]:
        label, what, ms = parts[1], parts[2], float(parts[3])
        if label not in order:
            order.append(label)
        samples[label][what].append(ms)
    elif parts[:1] == ["hits"]:
        hits[parts[1]] = parts[2]
    elif line.strip():
        print(line.rstrip() + "  ")

def med(label, what):
    values = samples[label].get(what)
    return statistics.median(values) if values else None

print()
print("| query | hits | rg ms | search_notes ms | rg / search_notes | walking every time ms | store alone ms | the statement alone ms | first after opening ms |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
for label in order:
    rg = med(label, "rg")
    cmd = med(label, "search_notes")
    walk = med(label, "search_notes_walk")
    store = med(label, "store")
    statement = med(label, "statement")
    first = med(label, "first")
    cell = lambda v: "" if v is None else f"{v:.1f}"
    ratio = f"{rg / cmd:.1f} ×" if rg and cmd else ""
    print(f"| {label} | {hits.get(label, '')} | {cell(rg)} | {cell(cmd)} | {ratio} | {cell(walk)} | {cell(store)} | {cell(statement)} | {cell(first)} |")
