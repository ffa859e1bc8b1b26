// Above the open note: word that it is a conflict copy, or that it has some, and a
// switch that lays the copies (or the note they were copied from) beside it.

import { useRef } from 'react';
import { noteTitle } from '../app/paths';
import { appStore, useAppStore } from '../app/store';
import type { ConflictCopy } from '../app/types';

export interface ConflictTargets {
  /** The open note's own entry when it is a copy. */
  copy: ConflictCopy | null;
  /** The notes to lay beside it: the original of a copy, or the copies of a note. */
  targets: string[];
}

export function conflictTargets(open: string | null, copies: readonly ConflictCopy[]): ConflictTargets {
  if (open === null) return { copy: null, targets: [] };
  const copy = copies.find((entry) => entry.path === open) ?? null;
  const targets = copy !== null ? [copy.original] : copies.filter((entry) => entry.original === open).map((entry) => entry.path);
  return { copy, targets: targets.filter((path) => /\.md$/i.test(path)) };
}

export function ConflictCopyBar() {
  const open = useAppStore((s) => s.doc?.path ?? null);
  const copies = useAppStore((s) => s.conflictCopies);
  const tabs = useAppStore((s) => s.referenceTabs);
  const splitViewOpen = useAppStore((s) => s.splitViewOpen);
  const openedView = useRef(false);
  const { copy, targets } = conflictTargets(open, copies);
  if (targets.length === 0) return null;

  const side = splitViewOpen && targets.every((path) => tabs.includes(path));
  const text =
    copy !== null
      ? `「${noteTitle(copy.original)}」의 충돌 사본입니다. 같은 노트를 두 곳에서 고쳐 ${copy.source ?? ''}에서 고친 판을 따로 남겼습니다.`
      : `이 노트의 충돌 사본이 ${targets.length}개 있습니다. 같은 노트를 두 곳에서 고쳐 따로 남긴 판입니다.`;

  const press = (): void => {
    const s = appStore.getState();
    if (side) {
      for (const path of targets) s.closeReference(path);
      if (openedView.current) s.setSplitViewOpen(false);
      openedView.current = false;
      return;
    }
    openedView.current = !s.splitViewOpen;
    s.setSplitViewOpen(true);
    for (const path of targets) appStore.getState().openReference(path);
  };

  return (
    <div
      role="status"
      data-mf-conflict-bar=""
      className="flex shrink-0 items-center gap-3 border-b border-mf-border bg-mf-code px-4 py-1.5 text-mf-ui"
    >
      <span className="min-w-0 flex-1 truncate">{text}</span>
      <button
        type="button"
        aria-pressed={side}
        className="shrink-0 rounded-md border border-mf-border px-2 py-0.5 text-mf-small hover:bg-mf-bg"
        onClick={press}
      >
        {side ? '나란히 보기 닫기' : copy !== null ? '원래 노트 나란히 보기' : '사본 나란히 보기'}
      </button>
    </div>
  );
}
