// The three editor modes side by side: reading, editing and the Markdown source.

import type { EditorMode } from '../../app/preferences';
import { appStore, useAppStore } from '../../app/store';
import { pressedClass } from './noteTools';
import { ModeIcon } from './toolbarIcons';

export const EDITOR_MODES: readonly { mode: EditorMode; label: string; title: string }[] = [
  { mode: 'reading', label: '읽기', title: '읽기 모드' },
  { mode: 'editing', label: '편집', title: '편집 모드 (Ctrl+E로 읽기·편집 전환)' },
  { mode: 'plain', label: '원문', title: 'Markdown 원문' },
];

export function EditorModeSwitch() {
  const current = useAppStore((s) => s.editorMode);
  return (
    <div role="group" aria-label="보기 모드" className="flex gap-0.5 rounded-md bg-mf-code/60 p-0.5">
      {EDITOR_MODES.map(({ mode, label, title }) => (
        <button
          key={mode}
          type="button"
          aria-label={label}
          aria-pressed={mode === current}
          title={title}
          className={`flex h-8 w-8 items-center justify-center rounded ${
            mode === current ? pressedClass : 'text-mf-muted hover:bg-mf-code hover:text-mf-text'
          }`}
          onClick={() => appStore.getState().setEditorMode(mode)}
        >
          <ModeIcon mode={mode} />
        </button>
      ))}
    </div>
  );
}
