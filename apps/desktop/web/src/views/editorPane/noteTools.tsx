// The buttons of the tool row's note tools: earlier versions, printing, the
// reference view and focus mode.

import { printNote } from '../../app/print';
import { appStore, useAppStore } from '../../app/store';
import { toolbarButtonClass } from '../controls';
import { ToolbarIcon } from './toolbarIcons';

/** A pressed tool button shows the selection colour. */
export const pressedClass = 'bg-mf-selection text-mf-text';

export function ToolbarSeparator() {
  return <span aria-hidden="true" className="mx-1 h-4 w-px shrink-0 bg-mf-border" />;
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
      <ToolbarIcon kind="history" />
    </button>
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
      <ToolbarIcon kind="print" />
    </button>
  );
}

export function ReferenceViewButton() {
  const open = useAppStore((s) => s.splitViewOpen);
  return (
    <button
      type="button"
      className={`${toolbarButtonClass} ${open ? pressedClass : ''}`}
      aria-label="참조 창"
      aria-pressed={open}
      title="참조 창 (Ctrl+\)"
      onClick={() => appStore.getState().setSplitViewOpen(!open)}
    >
      <ToolbarIcon kind="split" />
    </button>
  );
}

export function FocusModeButton() {
  const on = useAppStore((s) => s.focusMode);
  return (
    <button
      type="button"
      className={`${toolbarButtonClass} ${on ? pressedClass : ''}`}
      aria-label={on ? '집중 모드 해제' : '집중 모드'}
      aria-pressed={on}
      title="집중 모드 (Ctrl+Alt+F)"
      onClick={() => appStore.getState().toggleFocusMode()}
    >
      <ToolbarIcon kind="focus" />
    </button>
  );
}
