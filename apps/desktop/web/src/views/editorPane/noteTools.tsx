// The open note's tools: in the vault window its star; in every window its earlier
// versions and printing.

import { isFileWindow } from '../../app/host';
import { printNote } from '../../app/print';
import { appStore } from '../../app/store';
import { toolbarButtonClass } from '../controls';
import { LineIcon } from '../icons';
import { FavoriteToggle } from './FavoriteToggle';

export function HistoryIcon() {
  return (
    <LineIcon>
      <path d="M3.5 12a8.5 8.5 0 1 0 2.5-6" />
      <path d="M3.5 4v4h4" />
      <path d="M12 7.5V12l3 2" />
    </LineIcon>
  );
}

export function HistoryButton() {
  return (
    <button
      type="button"
      className={toolbarButtonClass}
      aria-label="이전 판"
      title="이전 판 보기·되돌리기"
      onClick={() => appStore.getState().setNoteHistoryOpen(true)}
    >
      <HistoryIcon />
    </button>
  );
}

export function PrintIcon() {
  return (
    <LineIcon>
      <path d="M7 9V3.5h10V9" />
      <path d="M7 17H5a2 2 0 0 1-2-2v-4a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v4a2 2 0 0 1-2 2h-2" />
      <path d="M7 13.5h10v7H7z" />
    </LineIcon>
  );
}

export function PrintButton() {
  return (
    <button
      type="button"
      className={toolbarButtonClass}
      aria-label="인쇄"
      title="인쇄·PDF로 저장 (Ctrl+P)"
      onClick={() => void printNote()}
    >
      <PrintIcon />
    </button>
  );
}

/** The group of the note's tools in the tool row. */
export function NoteTools() {
  return (
    <div role="group" aria-label="문서 보기 도구" className="ml-auto flex items-center gap-1">
      {!isFileWindow() && (
        <>
          <span aria-hidden="true" className="mx-0.5 h-5 w-px bg-mf-border" />
          <FavoriteToggle className={toolbarButtonClass} />
        </>
      )}
      <HistoryButton />
      <PrintButton />
    </div>
  );
}
