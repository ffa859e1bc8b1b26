"""Medians and goals of bench/session/run.sh from its samples file ("LABEL NAME MS" lines).

Labels of repeated runs end in "-ROUND" and are pooled."""

import collections
import re
import statistics
import sys

by = collections.defaultdict(list)
for line in open(sys.argv[1], encoding="utf-8"):
    label, name, value = line.split()
    label = re.sub(r"^((?:baseline|save|memory)-.*)-\d+$", r"\1", label)
    by[(label, name)].append(float(value))


def med(label, name):
    values = by[(label, name)]
    return statistics.median(values) if values else float("nan")


def verdict(ratio, goal):
    return f"{ratio:.2f}x (goal {goal}x: {'met' if ratio <= goal else 'missed'})"


print("| measurement | median ms | baseline ms | ratio |")
print("|---|---:|---:|---|")
for n in (10000, 100000):
    listing = f"listing-{n}"
    walk = med(listing, "stat_walk")
    print(f"| {n} notes: stat walk `find -printf '%s %T@\\n'` | {walk:.1f} | | |")
    rows = (
        (f"memory-{n}-stored-index", "open_vault_fresh_process", "open_vault, first of a fresh process, stored index"),
        (f"memory-{n}-new-index", "open_vault_fresh_process", "open_vault, first of a fresh process, new index"),
        (listing, "open_vault", "open_vault after close_vault, same process"),
        (listing, "list_files", "list_files"),
    )
    for label, name, what in rows:
        v = med(label, name)
        print(f"| {n} notes: {what} | {v:.1f} | {walk:.1f} | {verdict(v / walk, 2)} |")
    print(f"| {n} notes: index refresh after open_vault (background), new index "
          f"| {med(listing, 'refresh_new_index'):.0f} | | |")

b10 = med("baseline-10240", "save_baseline")
saves = (
    ("save-10240", "save_10kb", b10, "save 10 KB with a recovery point"),
    ("save-1048576", "save_1mb", med("baseline-1048576", "save_baseline"), "save 1 MB with a recovery point"),
    ("save-10240-store", "save_10kb_store1000", b10, "save 10 KB, 1000 other records in the vault's recovery folder"),
)
for label, name, base, what in saves:
    v = med(label, name)
    print(f"| {what} | {v:.2f} | {base:.2f} | {verdict(v / base, 1.3)} |")

print()
print("| memory of the bench process (MiB) | peak VmHWM | VmRSS at the end |")
print("|---|---:|---:|")
for n in (10000, 100000):
    for kind in ("new-index", "stored-index"):
        label = f"memory-{n}-{kind}"
        print(f"| {n} notes open and indexed, {kind.replace('-', ' ')} "
              f"| {med(label, 'memory_peak_mib'):.0f} | {med(label, 'memory_rss_mib'):.0f} |")
