// The column at the window's right edge: the open note's links, outline, attachments
// or annotations under four tabs, with a separator that sets its width.

import { useRef, useState, type PointerEvent, type ReactNode } from 'react';
import { noteTitle } from '../../app/paths';
import { PrefKeys, removePref, writePref, type SidePanelTab } from '../../app/preferences';
import { appStore, useAppStore } from '../../app/store';
import { SIDE_PANEL_NEED, SIDE_PANEL_WIDTH, clampSidePanelWidth, readSidePanelWidth, tabClass, tabLineClass } from '../panelLayout';
import { AnnotationsPanel } from './AnnotationsPanel';
import { AttachmentsPanel } from './AttachmentsPanel';
import { BacklinksPanel } from './BacklinksPanel';
import { OutlinePanel } from './OutlinePanel';
import { ReferenceLinks } from './ReferenceLinks';

export const SIDE_PANEL_TABS: readonly { tab: SidePanelTab; label: string }[] = [
  { tab: 'backlinks', label: '링크' },
  { tab: 'outline', label: '목차' },
  { tab: 'attachments', label: '첨부' },
  { tab: 'annotations', label: '첨삭' },
];

const HEADER_HEIGHT = 40;
const PANE_MIN_HEIGHT = 96;

/** The width the window lays the page out in; while the window widens, the page is pinned wider than it. */
function pageWidth(): number {
  const root = document.getElementById('root');
  const pinned = root?.style.width ? Number.parseFloat(root.style.width) : Number.NaN;
  return Number.isFinite(pinned) && pinned > 0 ? pinned : window.innerWidth;
}

export function PaneCaption({ word, path }: { word: string; path: string }) {
  return (
    <div className="flex min-w-0 gap-1.5 py-1.5 text-xs text-mf-muted" title={path}>
      <span className="shrink-0">{word}</span>
      <span className="truncate text-mf-text">{noteTitle(path)}</span>
    </div>
  );
}

function TabPanel({ tab }: { tab: SidePanelTab }) {
  switch (tab) {
    case 'backlinks':
      return <BacklinksPanel />;
    case 'outline':
      return <OutlinePanel />;
    case 'attachments':
      return <AttachmentsPanel />;
    case 'annotations':
      return <AnnotationsPanel />;
  }
}

export interface SidePanelProps {
  /** The reference view's height while it stands above the editor, else null. */
  referenceHeight: number | null;
}

export function SidePanel({ referenceHeight }: SidePanelProps) {
  const tab = useAppStore((s) => s.sidePanelTab);
  const openPath = useAppStore((s) => s.doc?.path ?? null);
  const referencePath = useAppStore((s) => s.referencePath);
  const [width, setWidth] = useState(() => readSidePanelWidth(pageWidth()));
  const element = useRef<HTMLElement>(null);

  const startDrag = (event: PointerEvent<HTMLDivElement>): void => {
    event.preventDefault();
    const handle = event.currentTarget;
    const pointer = event.pointerId;
    try {
      handle.setPointerCapture(pointer);
    } catch {
      // a pointer the page no longer knows: the window's listeners still follow it
    }
    const rendered = element.current?.getBoundingClientRect().width ?? width;
    const start = clampSidePanelWidth(rendered > 0 ? rendered : width, window.innerWidth);
    const from = event.clientX;
    let last = start;
    setWidth(start);
    const move = (next: globalThis.PointerEvent): void => {
      last = clampSidePanelWidth(start + from - next.clientX, window.innerWidth);
      setWidth(last);
    };
    const end = (): void => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      writePref(PrefKeys.sidePanelWidth, String(last));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
  };

  const resetWidth = (): void => {
    setWidth(SIDE_PANEL_WIDTH);
    removePref(PrefKeys.sidePanelWidth);
  };

  const twoPanes =
    referenceHeight !== null &&
    openPath !== null &&
    referencePath !== null &&
    referencePath !== openPath &&
    (tab === 'backlinks' || tab === 'outline');

  let body: ReactNode;
  if (twoPanes) {
    body = (
      <>
        <div
          className="mf-reference-pane min-h-0 overflow-y-auto px-3"
          style={{ height: Math.max(PANE_MIN_HEIGHT, referenceHeight - HEADER_HEIGHT), minHeight: PANE_MIN_HEIGHT, flexShrink: 1 }}
          data-mf-side-pane="reference"
        >
          <PaneCaption word="참조" path={referencePath} />
          <ReferenceLinks key={referencePath} path={referencePath} tab={tab} />
        </div>
        <div className="h-1 shrink-0 bg-mf-border/50" />
        <div className="min-h-0 flex-1 overflow-y-auto px-3" style={{ minHeight: PANE_MIN_HEIGHT }} data-mf-side-pane="main">
          <PaneCaption word="본문" path={openPath} />
          <TabPanel tab={tab} />
        </div>
      </>
    );
  } else {
    body = (
      <div className="min-h-0 flex-1 overflow-y-auto px-3" data-mf-side-pane="main">
        <TabPanel tab={tab} />
      </div>
    );
  }

  return (
    <aside
      ref={element}
      data-side-panel=""
      className="relative flex min-h-0 flex-col border-l border-mf-border text-mf-ui"
      style={{ flex: `0 3 ${width}px`, maxWidth: width, minWidth: SIDE_PANEL_NEED }}
    >
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="백링크 패널 너비 조절"
        title="끌어서 백링크 패널 너비 조절 (두 번 누르면 자동 너비)"
        className="absolute inset-y-0 -left-1 z-10 w-2 cursor-col-resize hover:bg-mf-border"
        onPointerDown={startDrag}
        onDoubleClick={resetWidth}
      />
      <div className={`flex h-10 shrink-0 items-end gap-1 pl-2 ${tabLineClass}`}>
        <div role="tablist" className="flex min-w-0 flex-1 items-end gap-0.5 overflow-hidden">
          {SIDE_PANEL_TABS.map(({ tab: value, label }) => (
            <button
              key={value}
              type="button"
              role="tab"
              aria-selected={tab === value}
              className={`h-8 px-2.5 ${tabClass(tab === value)}`}
              onClick={() => appStore.getState().setSidePanelTab(value)}
            >
              {label}
            </button>
          ))}
        </div>
        <button
          type="button"
          aria-label="패널 닫기"
          title="패널 닫기"
          className="mb-1 mr-1 flex h-8 w-8 items-center justify-center rounded-md text-mf-muted hover:bg-mf-code hover:text-mf-text"
          onClick={() => appStore.getState().setSidePanelOpen(false)}
        >
          ✕
        </button>
      </div>
      {body}
    </aside>
  );
}
