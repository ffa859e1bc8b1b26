"""Medians and goals of bench/session/run.sh from its samples file ("LABEL NAME MS" lines).

Labels of repeated runs end in "-ROUND" and are pooled."""

import collections
import re
import statistics
import sys

by = collections.defaultdict(list)
for line in open(sys.argv[1], encoding="utf-8"):
    label, name, value = line.split()
    label = re.sub(r"^((?:memory)-.*)-\d+$", r"\1", label)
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

places = sorted({label[len("save-"):] for label, _ in by if label.startswith("save-")})
for place in places:
    label = f"save-{place}"
    print()
    print(f"Saves on {place} (each save interleaved with one of the bare durable steps):")
    print()
    print("| explicit save | median ms | bare steps ms | ratio of the medians | median ratio of neighbours "
          "| first load of a note, ms |")
    print("|---|---:|---:|---|---:|---:|")
    for size in ("10kb", "1mb"):
        for records in (0, 1000, 100000):
            tag = f"{size}_store{records}"
            saves, bare = by[(label, f"save_{tag}")], by[(label, f"baseline_{tag}")]
            if not saves or not bare:
                continue
            v, b = statistics.median(saves), statistics.median(bare)
            # Each save against the bare save made right before or after it: the disk's mood of
            # the moment cancels out.
            pairs = statistics.median(s / t for s, t in zip(saves, bare))
            print(f"| {size.upper()}, {records} other records | {v:.2f} | {b:.2f} | {verdict(v / b, 2)} "
                  f"| {pairs:.2f}x | {med(label, f'load_{tag}'):.1f} |")
    for size in ("10kb", "1mb"):
        small, large = med(label, f"save_{size}_store0"), med(label, f"save_{size}_store100000")
        if small == small and large == large:
            print(f"| {size.upper()}: 100000 records against none | | | {verdict(large / small, 1.2)} | |")

print()
print("| memory of the bench process (MiB) | peak VmHWM | VmRSS at the end |")
print("|---|---:|---:|")
for n in (10000, 100000):
    for kind in ("new-index", "stored-index"):
        label = f"memory-{n}-{kind}"
        print(f"| {n} notes open and indexed, {kind.replace('-', ' ')} "
              f"| {med(label, 'memory_peak_mib'):.0f} | {med(label, 'memory_rss_mib'):.0f} |")
