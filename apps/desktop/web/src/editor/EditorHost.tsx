// The pane of the open note: the editor view (one per mount, a new state for every
// new document) and, without a note, a short prompt.

import { EditorView } from '@codemirror/view';
import { useEffect, useRef, useState } from 'react';
import { isFileWindow } from '../app/host';
import { appStore, useAppStore } from '../app/store';
import { EditorToolbar } from '../views/EditorToolbar';
import { FindBar } from '../views/FindBar';
import { NewNoteButton } from '../views/editorPane/NewNoteButton';
import { attachEditor } from './hosting';

export const FONT_SIZE_WHEEL_STEP = 0.5;

/** `headOneRow`: the reference view stands above the editor, so the header keeps to one row. */
export function EditorHost({ headOneRow = false }: { headOneRow?: boolean }) {
  const hasDoc = useAppStore((s) => s.doc !== null);
  const findOpen = useAppStore((s) => s.findOpen);
  const bodyFontSize = useAppStore((s) => s.bodyFontSize);
  const bodyMaxWidth = useAppStore((s) => s.bodyMaxWidth);
  const bodyPadding = useAppStore((s) => s.bodyPadding);
  const [fileWindow] = useState(isFileWindow);
  const pane = useRef<HTMLDivElement>(null);
  const hostElement = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const parent = hostElement.current;
    if (parent === null) return;
    const view = new EditorView({ parent });
    const detach = attachEditor(view, fileWindow);
    return () => {
      detach();
      view.destroy();
    };
  }, [fileWindow]);

  // The setters bound the values and set the custom properties the theme reads;
  // this is also how stored typography reaches the page at start-up.
  useEffect(() => appStore.getState().setBodyFontSize(bodyFontSize), [bodyFontSize]);
  useEffect(() => appStore.getState().setBodyMaxWidth(bodyMaxWidth), [bodyMaxWidth]);
  useEffect(() => appStore.getState().setBodyPadding(bodyPadding), [bodyPadding]);

  useEffect(() => {
    const element = pane.current;
    if (element === null) return;
    const onWheel = (event: WheelEvent): void => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      const state = appStore.getState();
      state.setBodyFontSize(state.bodyFontSize + (event.deltaY < 0 ? FONT_SIZE_WHEEL_STEP : -FONT_SIZE_WHEEL_STEP));
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, []);

  return (
    <div ref={pane} className="mf-editor-pane flex h-full min-h-0 flex-col bg-mf-paper">
      {hasDoc && <EditorToolbar headOneRow={headOneRow} />}
      <div className="relative min-h-0 flex-1">
        <div ref={hostElement} className={`mf-editor-host ${hasDoc ? '' : 'invisible'}`} />
        {hasDoc && <div aria-hidden="true" className="mf-editor-fade" />}
        {hasDoc && findOpen && <FindBar />}
        {!hasDoc && (
          <div className="absolute inset-0 flex flex-col items-center justify-center gap-3 text-mf-muted">
            <p>왼쪽에서 문서를 고르거나</p>
            {!fileWindow && <NewNoteButton />}
          </div>
        )}
      </div>
    </div>
  );
}
