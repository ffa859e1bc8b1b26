// The editor pane's way to a new note while no note is open.

import { startNewNote } from '../../app/fileActions';
import { useAppStore } from '../../app/store';

/** Shown in the vault window with a vault open; asks the explorer for the new-note dialog. */
export function NewNoteButton() {
  const root = useAppStore((s) => s.root);
  if (root === null) return null;
  return (
    <button
      type="button"
      className="rounded-md border border-mf-border px-3 py-1 text-mf-text hover:bg-mf-code"
      onClick={() => startNewNote(null)}
    >
      새 노트 만들기 <span className="text-mf-small text-mf-muted">Ctrl+N</span>
    </button>
  );
}
