// What every row of tabs shares: titles that tell files of the same name apart, and
// a row that keeps its selected tab in view and scrolls sideways with the wheel.

import { useEffect, useRef, type RefObject, type WheelEvent } from 'react';

/** The components of a path split at "/" or "\", empty ones left out. */
export function pathSegments(path: string): string[] {
  return path.split(/[\\/]/).filter((part) => part !== '');
}

/** The last component without a trailing ".md" (any letter case). */
export function fileTabTitle(path: string): string {
  const segments = pathSegments(path);
  const name = segments[segments.length - 1] ?? path;
  return name.replace(/\.md$/i, '');
}

/** One title per path; a title shared by several paths gets " — " and the parent folder's name. */
export function fileTabTitles(paths: readonly string[]): string[] {
  const titles = paths.map(fileTabTitle);
  const counts = new Map<string, number>();
  for (const title of titles) counts.set(title.toLowerCase(), (counts.get(title.toLowerCase()) ?? 0) + 1);
  return paths.map((path, i) => {
    const title = titles[i] ?? '';
    const segments = pathSegments(path);
    const parent = segments[segments.length - 2];
    return (counts.get(title.toLowerCase()) ?? 0) > 1 && parent !== undefined ? `${title} — ${parent}` : title;
  });
}

export interface TabStrip {
  ref: RefObject<HTMLDivElement | null>;
  onWheel(event: WheelEvent<HTMLDivElement>): void;
}

/** The behaviour of a sideways-scrolling tab row whose selected tab is marked aria-selected. */
export function useTabStrip(selectedKey: string | null, count: number): TabStrip {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current
      ?.querySelector<HTMLElement>('[aria-selected="true"]')
      ?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [selectedKey, count]);
  const onWheel = (event: WheelEvent<HTMLDivElement>): void => {
    const row = event.currentTarget;
    if (event.ctrlKey || row.scrollWidth <= row.clientWidth) return;
    row.scrollLeft += event.deltaY !== 0 ? event.deltaY : event.deltaX;
  };
  return { ref, onWheel };
}
