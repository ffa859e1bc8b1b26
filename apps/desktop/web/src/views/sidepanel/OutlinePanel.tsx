// The side panel's outline tab: the open note's headings, folded by section, with the
// heading the cursor stands in marked and, while finding, the matches of each section.

import { useEffect, useState } from 'react';
import { scrollEditorTo } from '../../app/navigation';
import { useAppStore, type OutlineHeading } from '../../app/store';

export interface OutlineRow {
  heading: OutlineHeading;
  key: string;
  hasChildren: boolean;
  /** Matches from the heading to the next heading of any level. */
  own: number;
  /** Matches in the whole section, its subsections included. */
  whole: number;
}

/** Keys that stay with a heading while the text around it changes: level, title and which of its namesakes it is. */
export function headingKeys(headings: readonly OutlineHeading[]): string[] {
  const seen = new Map<string, number>();
  return headings.map((heading) => {
    const base = `${heading.level}:${heading.title}`;
    const count = seen.get(base) ?? 0;
    seen.set(base, count + 1);
    return `${base}:${count}`;
  });
}

/** The number of sorted positions p with from ≤ p < to. */
function countBetween(positions: readonly number[], from: number, to: number): number {
  const lowerBound = (value: number): number => {
    let lo = 0;
    let hi = positions.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (positions[mid]! < value) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return lowerBound(to) - lowerBound(from);
}

export function outlineRows(headings: readonly OutlineHeading[], positions: readonly number[] | null): OutlineRow[] {
  const keys = headingKeys(headings);
  return headings.map((heading, i) => {
    let end = i + 1;
    while (end < headings.length && headings[end]!.level > heading.level) end += 1;
    const next = headings[i + 1];
    const sectionEnd = headings[end]?.position ?? Number.POSITIVE_INFINITY;
    const ownEnd = next?.position ?? Number.POSITIVE_INFINITY;
    return {
      heading,
      key: keys[i]!,
      hasChildren: next !== undefined && next.level > heading.level,
      own: positions === null ? 0 : countBetween(positions, heading.position, ownEnd),
      whole: positions === null ? 0 : countBetween(positions, heading.position, sectionEnd),
    };
  });
}

/** The rows left shown when the given headings are folded. */
export function visibleRows(rows: readonly OutlineRow[], folded: ReadonlySet<string>): OutlineRow[] {
  const shown: OutlineRow[] = [];
  let foldLevel: number | null = null;
  for (const row of rows) {
    if (foldLevel !== null && row.heading.level > foldLevel) continue;
    shown.push(row);
    foldLevel = folded.has(row.key) ? row.heading.level : null;
  }
  return shown;
}

export const outlineIndent = (level: number): number => 8 + (level - 1) * 12;

export function OutlinePanel() {
  const headings = useAppStore((s) => s.tocHeadings);
  const active = useAppStore((s) => s.tocActivePosition);
  const openPath = useAppStore((s) => s.doc?.path ?? null);
  const findOpen = useAppStore((s) => s.findOpen);
  const positions = useAppStore((s) => s.findResult.positions);
  const [folded, setFolded] = useState<ReadonlySet<string>>(() => new Set());

  useEffect(() => setFolded(new Set()), [openPath]);

  if (headings.length === 0) {
    return (
      <p data-mf-outline-panel="" className="py-2 text-sm text-mf-muted">
        이 문서에 제목이 없습니다.
      </p>
    );
  }
  const rows = visibleRows(outlineRows(headings, findOpen ? positions : null), folded);
  const toggle = (key: string): void => {
    const next = new Set(folded);
    if (!next.delete(key)) next.add(key);
    setFolded(next);
  };
  return (
    <nav data-mf-outline-panel="" aria-label="문서 목차" className="py-2">
      <ul>
        {rows.map((row) => {
          const { heading } = row;
          const isFolded = folded.has(row.key);
          const count = isFolded ? row.whole : row.own;
          const current = heading.position === active;
          const colour = current
            ? 'bg-mf-selection font-semibold text-mf-accent shadow-[inset_2px_0_0_var(--mf-color-accent)]'
            : count > 0
              ? 'bg-mf-match'
              : 'hover:bg-mf-code';
          return (
            <li key={row.key} className="flex items-start" style={{ paddingLeft: outlineIndent(heading.level) }}>
              <span className="flex w-4 shrink-0 justify-center">
                {row.hasChildren && (
                  <button
                    type="button"
                    aria-expanded={!isFolded}
                    aria-label={`${isFolded ? '펼치기' : '접기'}: ${heading.title}`}
                    className={`rounded px-0.5 text-mf-muted hover:bg-mf-code ${isFolded ? '' : 'rotate-90'}`}
                    onClick={(event) => {
                      event.stopPropagation();
                      toggle(row.key);
                    }}
                  >
                    ›
                  </button>
                )}
              </span>
              <button
                type="button"
                aria-current={current ? 'location' : undefined}
                title={count > 0 ? `${heading.title} — 이 절에서 ${count}개 찾음` : heading.title}
                className={`min-w-0 flex-1 break-words rounded px-1 py-0.5 text-left leading-snug ${
                  heading.level === 1 && !current ? 'font-medium' : ''
                } ${colour}`}
                onClick={() => scrollEditorTo(heading.position)}
              >
                {heading.title}
                {count > 0 && (
                  <span aria-label={`${count}개 찾음`} className="ml-1.5 text-xs tabular-nums text-mf-text">
                    {count}
                  </span>
                )}
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
