// The mark after an explorer row whose note is a file-syncing program's conflict copy.

import { baseName } from '../app/paths';
import { useAppStore } from '../app/store';
import type { ConflictCopy } from '../app/types';

// Every explorer row asks on every change of the store: a lookup by path, made once
// per listing, instead of a walk through the copies.
const byPath = new WeakMap<readonly ConflictCopy[], Map<string, ConflictCopy>>();

function copyOf(copies: readonly ConflictCopy[], path: string): ConflictCopy | undefined {
  if (copies.length === 0) return undefined;
  let map = byPath.get(copies);
  if (map === undefined) {
    map = new Map();
    for (const entry of copies) if (!map.has(entry.path)) map.set(entry.path, entry);
    byPath.set(copies, map);
  }
  return map.get(path);
}

export function ConflictCopyBadge({ path }: { path: string }) {
  const copy = useAppStore((s) => copyOf(s.conflictCopies, path));
  if (copy === undefined) return null;
  return (
    <span
      className="shrink-0 text-mf-small text-mf-accent"
      title={`${baseName(copy.original)}의 충돌 사본입니다 (${copy.source}에서 고친 판)`}
    >
      충돌 사본 ({copy.source})
    </span>
  );
}
