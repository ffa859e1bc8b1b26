// The header rows above the open note: the note's place in the vault, then the tool
// row with moving between notes, the editor modes and the note's tools. Focus mode, a
// file window and a reference view above the editor fold them into one row.

import { useState } from 'react';
import { goBackForward } from '../app/navigation';
import { isFileWindow } from '../app/host';
import { useAppStore } from '../app/store';
import { toolbarButtonClass } from './controls';
import { EditorModeSwitch } from './editorPane/EditorModeSwitch';
import { NotePathButton } from './editorPane/NotePathButton';
import { FavoriteToggle } from './editorPane/FavoriteToggle';
import { FocusModeButton, HistoryButton, PrintButton, ReferenceViewButton, ToolbarSeparator } from './editorPane/noteTools';
import { TypographyPopover } from './editorPane/TypographyPopover';
import { AnnotationToggle } from './sidepanel/AnnotationToggle';
import { SidePanelToggles } from './sidepanel/toggles';

export { ToolbarSeparator };

function BackForward() {
  const index = useAppStore((s) => s.navigationIndex);
  const length = useAppStore((s) => s.navigationHistory.length);
  return (
    <>
      <button
        type="button"
        className={toolbarButtonClass}
        aria-label="뒤로 이동"
        title="이전 노트"
        disabled={index <= 0}
        onClick={() => void goBackForward(-1)}
      >
        ←
      </button>
      <button
        type="button"
        className={toolbarButtonClass}
        aria-label="앞으로 이동"
        title="다음 노트"
        disabled={index < 0 || index >= length - 1}
        onClick={() => void goBackForward(1)}
      >
        →
      </button>
    </>
  );
}

export function EditorToolbar({ headOneRow = false }: { headOneRow?: boolean }) {
  const [fileWindow] = useState(isFileWindow);
  const focusMode = useAppStore((s) => s.focusMode);
  const path = useAppStore((s) => s.doc?.path ?? null);
  const oneRow = focusMode || fileWindow || headOneRow;
  const compact = focusMode || fileWindow;
  return (
    <div data-mf-editor-toolbar="">
      {!oneRow && path !== null && (
        <div className="flex h-10 items-center border-b border-mf-border bg-mf-canvas px-3">
          <NotePathButton path={path} crumb />
        </div>
      )}
      <div className="flex min-h-10 flex-wrap items-center justify-between gap-x-2 gap-y-1 border-b border-mf-border bg-mf-canvas px-3">
        <div role="group" aria-label="노트 이동 및 보기 모드" className="flex items-center gap-1">
          {!fileWindow && <BackForward />}
          <EditorModeSwitch />
        </div>
        {oneRow && path !== null && (
          <div className={`min-w-0 flex-[1_1_8rem] ${compact ? '' : 'pl-2'}`}>
            <NotePathButton path={path} crumb={!compact} />
          </div>
        )}
        <div role="group" aria-label="문서 보기 도구" className="flex items-center gap-1">
          {!fileWindow && (
            <>
              <SidePanelToggles />
              <AnnotationToggle />
              <ToolbarSeparator />
              <FavoriteToggle className={toolbarButtonClass} />
            </>
          )}
          <HistoryButton />
          <PrintButton />
          <ToolbarSeparator />
          {!fileWindow && <ReferenceViewButton />}
          <FocusModeButton />
          <TypographyPopover />
        </div>
      </div>
    </div>
  );
}
