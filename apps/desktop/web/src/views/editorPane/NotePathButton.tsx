// The open note's place in the vault: its folder and title. In the vault window a
// press or a right-click on it offers moving and renaming the note.

import { useRef, useState, type MouseEvent } from 'react';
import { isFileWindow } from '../../app/host';
import { noteTitle, parentPath } from '../../app/paths';
import { appStore } from '../../app/store';
import { ContextMenu, type MenuItem } from '../ContextMenu';

export const PATH_BUTTON_HINT = ' (누르면 옮기기·이름 바꾸기)';

export function notePathMenu(path: string): MenuItem[] {
  const s = appStore.getState();
  return [
    { label: '다른 폴더로 옮기기', hint: 'Ctrl+Shift+M', run: () => s.setNoteAction({ kind: 'move', path }) },
    { label: '이름 바꾸기', run: () => s.setNoteAction({ kind: 'rename', path }) },
  ];
}

export function NotePathButton({ path, crumb = false }: { path: string; crumb?: boolean }) {
  const [fileWindow] = useState(isFileWindow);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const folder = parentPath(path);
  const title = noteTitle(path);

  const open = (event: MouseEvent<HTMLButtonElement>, toggle: boolean): void => {
    event.preventDefault();
    if (fileWindow) return;
    const box = event.currentTarget.getBoundingClientRect();
    setMenuAt((at) => (toggle && at !== null ? null : { x: box.left, y: box.bottom + 2 }));
  };

  const common = {
    ref: button,
    type: 'button' as const,
    disabled: fileWindow,
    title: fileWindow ? path : path + PATH_BUTTON_HINT,
    onClick: (event: MouseEvent<HTMLButtonElement>) => open(event, true),
    onContextMenu: (event: MouseEvent<HTMLButtonElement>) => open(event, false),
  };

  return (
    <>
      {crumb ? (
        <div className="flex min-w-0 items-center justify-start text-mf-ui">
          <button {...common} className="flex min-w-0 items-baseline gap-1.5 rounded-md px-1.5 py-0.5 enabled:hover:bg-mf-code">
            {folder !== '' && (
              <>
                <span className="min-w-0 shrink-[10] truncate text-mf-muted" data-mf-crumb-folder="">
                  {folder.split('/').join(' / ')}
                </span>
                <span aria-hidden="true" className="shrink-0 text-mf-muted">
                  /
                </span>
              </>
            )}
            <span className="min-w-0 truncate font-medium" data-mf-crumb-title="">
              {title}
            </span>
            {!fileWindow && <span className="shrink-0 text-mf-small text-mf-muted">▾</span>}
          </button>
        </div>
      ) : (
        <div className="flex min-w-0 justify-center">
          <button {...common} className="min-w-0 truncate rounded-md px-1.5 py-0.5 font-semibold enabled:hover:bg-mf-code" data-mf-crumb-title="">
            {title}
          </button>
        </div>
      )}
      {menuAt !== null && (
        <ContextMenu x={menuAt.x} y={menuAt.y} items={notePathMenu(path)} opener={button} onClose={() => setMenuAt(null)} />
      )}
    </>
  );
}
