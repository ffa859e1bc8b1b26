// The tool row's buttons that open the side panel on one of its tabs; a press on the
// pressed button closes the panel.

import type { ReactNode } from 'react';
import type { SidePanelTab } from '../../app/preferences';
import { appStore, useAppStore, type AppState } from '../../app/store';
import { LineIcon, ReturnArrowIcon } from '../icons';

const pressedOn = (tab: SidePanelTab) => (s: AppState) => s.sidePanelOpen && s.sidePanelTab === tab;

export function toggleSidePanelTab(tab: SidePanelTab): void {
  const s = appStore.getState();
  if (s.sidePanelOpen && s.sidePanelTab === tab) {
    s.setSidePanelOpen(false);
    return;
  }
  s.setSidePanelTab(tab);
  s.setSidePanelOpen(true);
}

/** The number of the open note's backlinks, or null while they belong to another note or are not counted yet. */
export function backlinkCount(s: Pick<AppState, 'backlinks' | 'doc'>): number | null {
  return s.backlinks !== null && s.doc !== null && s.backlinks.path === s.doc.path ? s.backlinks.items.length : null;
}

export function BacklinksToggle() {
  const pressed = useAppStore(pressedOn('backlinks'));
  const count = useAppStore(backlinkCount);
  const colour = pressed
    ? 'bg-mf-selection text-mf-text'
    : `${count !== null && count > 0 ? 'text-mf-text' : 'text-mf-muted'} hover:bg-mf-code`;
  return (
    <button
      type="button"
      aria-label="백링크 패널 토글"
      aria-pressed={pressed}
      title={count === null ? '백링크 세는 중' : `이 노트를 가리키는 노트 ${count}개 (백링크)`}
      className={`flex h-8 min-w-8 items-center justify-center gap-1 rounded-md px-1.5 text-sm ${colour}`}
      onClick={() => toggleSidePanelTab('backlinks')}
    >
      <ReturnArrowIcon />
      <span className="tabular-nums">{count === null ? '…' : count}</span>
    </button>
  );
}

interface SquareToggleProps {
  tab: SidePanelTab;
  label: string;
  title: string;
  children: ReactNode;
}

function SquareToggle({ tab, label, title, children }: SquareToggleProps) {
  const pressed = useAppStore(pressedOn(tab));
  return (
    <button
      type="button"
      aria-pressed={pressed}
      aria-label={label}
      title={title}
      className={`flex h-8 w-8 items-center justify-center rounded-md ${
        pressed ? 'bg-mf-selection text-mf-text' : 'text-mf-muted hover:bg-mf-code hover:text-mf-text'
      }`}
      onClick={() => toggleSidePanelTab(tab)}
    >
      <LineIcon size={17}>{children}</LineIcon>
    </button>
  );
}

export function OutlineToggle() {
  return (
    <SquareToggle tab="outline" label="문서 목차 열기" title="문서 목차 열기">
      <path d="M9 6h11M9 12h11M9 18h11" />
      <circle cx="4.5" cy="6" r="1" fill="currentColor" />
      <circle cx="4.5" cy="12" r="1" fill="currentColor" />
      <circle cx="4.5" cy="18" r="1" fill="currentColor" />
    </SquareToggle>
  );
}

export function AttachmentsToggle() {
  return (
    <SquareToggle tab="attachments" label="첨부 파일 패널 토글" title="현재 노트 폴더의 첨부 파일">
      <path d="M20 11.5l-8.2 8.2a5 5 0 0 1-7.1-7.1l8.5-8.5a3.5 3.5 0 0 1 5 5l-8.5 8.5a2 2 0 0 1-2.8-2.8l7.8-7.8" />
    </SquareToggle>
  );
}

/** The side panel's toggles in the tool row of the vault window. */
export function SidePanelToggles() {
  return (
    <>
      <BacklinksToggle />
      <OutlineToggle />
      <AttachmentsToggle />
    </>
  );
}
