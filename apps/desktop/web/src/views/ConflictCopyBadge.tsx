// The mark after an explorer row whose note is a file-syncing program's conflict copy.

import { baseName } from '../app/paths';
import { useAppStore } from '../app/store';

export function ConflictCopyBadge({ path }: { path: string }) {
  const copy = useAppStore((s) => s.conflictCopies.find((entry) => entry.path === path));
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
