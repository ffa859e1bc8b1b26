// The tool row above the open note: back and forward through the notes opened in
// the vault window, and the note's tools of every window.

import { goBackForward } from '../app/navigation';
import { isFileWindow } from '../app/host';
import { useAppStore } from '../app/store';
import { toolbarButtonClass } from './controls';
import { NoteTools } from './editorPane/noteTools';
import { AnnotationToggle } from './sidepanel/AnnotationToggle';
import { SidePanelToggles } from './sidepanel/toggles';

export function EditorToolbar() {
  const index = useAppStore((s) => s.navigationIndex);
  const length = useAppStore((s) => s.navigationHistory.length);
  return (
    <div className="flex min-h-10 flex-wrap items-center justify-between gap-x-2 gap-y-1 border-b border-mf-border bg-mf-canvas px-3">
      {!isFileWindow() && (
        <div role="group" aria-label="노트 이동 및 보기 모드" className="flex items-center gap-1">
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
        </div>
      )}
      <div className="ml-auto flex items-center gap-1">
        {!isFileWindow() && (
          <>
            <SidePanelToggles />
            <AnnotationToggle />
          </>
        )}
        <NoteTools />
      </div>
    </div>
  );
}
