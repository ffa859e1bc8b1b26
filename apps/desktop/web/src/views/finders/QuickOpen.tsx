// The keyboard-first chooser of notes: type part of a name and open the best match, in
// the editor or the reference view, or create a note of that name.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type RefObject } from 'react';
import { createNamedNote } from '../../app/fileActions';
import { openInReference, openNote } from '../../app/navigation';
import { noteTitle, parentPath } from '../../app/paths';
import { appStore, useAppStore } from '../../app/store';
import { newNoteFolder } from '../../app/vault';
import { DialogOverlay } from '../DialogOverlay';
import { FolderIcon, NoteIcon } from '../icons';
import { ancestorFolders, listingPaths, prepareNames, quickOpenMode, quickOpenRows, type QuickOpenRow } from './quickOpen';

export const QUICK_OPEN_EMPTY_SEARCH = '맞는 노트가 없습니다.';
export const QUICK_OPEN_EMPTY_TREE = '노트가 없습니다.';
export const QUICK_OPEN_EMPTY_RECENT = '최근 연 노트가 없습니다.';

/** Whether a key event belongs to an input-method composition. */
export function composingKey(event: KeyboardEvent): boolean {
  return event.nativeEvent.isComposing || event.keyCode === 229;
}

/** Scrolls the list's selected row into view, as little as needed. */
export function useSelectedInView(list: RefObject<HTMLElement | null>, selected: number, rows: unknown): void {
  useEffect(() => {
    list.current?.querySelector<HTMLElement>('[data-mf-selected]')?.scrollIntoView?.({ block: 'nearest' });
  }, [list, selected, rows]);
}

const held = (event: { ctrlKey: boolean; metaKey: boolean }) => event.ctrlKey || event.metaKey;

export function QuickOpen() {
  const files = useAppStore((s) => s.files);
  const recent = useAppStore((s) => s.recent);
  const reference = useAppStore((s) => s.quickOpenReference);
  // The new note's folder follows the settings and the open note.
  useAppStore((s) => s.vaultSettings);
  const openPath = useAppStore((s) => s.doc?.path ?? null);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [openFolders, setOpenFolders] = useState<ReadonlySet<string>>(
    () => new Set(openPath !== null ? ancestorFolders(openPath) : []),
  );
  const list = useRef<HTMLDivElement>(null);

  const paths = listingPaths(files);
  const mode = quickOpenMode(query, reference);
  const rows = useMemo(
    () => quickOpenRows(paths, query, reference, recent, openFolders),
    [paths, query, reference, recent, openFolders],
  );
  const current = Math.min(selected, rows.length - 1);
  useSelectedInView(list, current, rows);
  // After the first frame, before the first key.
  useEffect(() => prepareNames(paths), [paths]);

  const close = (): void => appStore.getState().setQuickOpen(false);
  const name = query.trim();

  const setFolder = (dir: string, open: boolean): void =>
    setOpenFolders((folders) => {
      if (folders.has(dir) === open) return folders;
      const next = new Set(folders);
      if (open) next.add(dir);
      else next.delete(dir);
      return next;
    });

  const create = (): void => {
    if (name === '') return;
    close();
    void createNamedNote(name);
  };

  const activate = (row: QuickOpenRow, inReference: boolean): void => {
    if (row.kind === 'create') return create();
    if (row.kind === 'folder') return setFolder(row.dir, !row.open);
    close();
    if (reference || inReference || mode === 'browsing') openInReference(row.path);
    else void openNote(row.path);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (composingKey(event)) return;
    const row = rows[current];
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        setSelected(Math.max(0, Math.min(current + 1, rows.length - 1)));
        return;
      case 'ArrowUp':
        event.preventDefault();
        setSelected(Math.max(0, current - 1));
        return;
      case 'ArrowRight':
        if (mode === 'browsing' && row?.kind === 'folder') {
          event.preventDefault();
          setFolder(row.dir, true);
        }
        return;
      case 'ArrowLeft':
        if (mode === 'browsing' && row?.kind === 'folder' && row.open) {
          event.preventDefault();
          setFolder(row.dir, false);
        }
        return;
      case 'Enter':
        event.preventDefault();
        if (event.shiftKey && rows.some((entry) => entry.kind === 'create')) create();
        else if (row !== undefined) activate(row, held(event));
        return;
    }
  };

  const folder = name !== '' ? newNoteFolder() : '';
  const empty =
    mode === 'searching' ? QUICK_OPEN_EMPTY_SEARCH : mode === 'browsing' ? QUICK_OPEN_EMPTY_TREE : QUICK_OPEN_EMPTY_RECENT;
  const label = reference ? '참조로 열 노트 찾기' : '노트 찾기';

  return (
    <DialogOverlay
      label={label}
      onClose={close}
      className="absolute top-[12vh] left-1/2 flex w-[min(40rem,calc(100vw-2rem))] -translate-x-1/2 flex-col overflow-hidden rounded-lg border border-mf-border bg-mf-bg text-mf-ui shadow-xl"
    >
      <input
        autoFocus
        aria-label={label}
        placeholder={reference ? '참조로 열 노트: 이름으로 찾거나 아래 폴더에서 고르기' : '노트 이름으로 찾기'}
        className="w-full border-b border-mf-border bg-transparent px-4 py-3 outline-none"
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setSelected(0);
        }}
        onKeyDown={onKeyDown}
      />
      {query.trim() === '' && mode !== 'browsing' && (
        <div className="px-4 pt-2 text-mf-small text-mf-muted">최근 연 노트</div>
      )}
      <div ref={list} className="max-h-[50vh] overflow-y-auto py-1" data-mf-quick-open-list="">
        {rows.length === 0 && <p className="px-4 py-3 text-mf-muted">{empty}</p>}
        {rows.map((row, index) => (
          <RowButton
            key={row.kind === 'note' ? `n:${row.path}` : row.kind === 'folder' ? `f:${row.dir}` : 'create'}
            row={row}
            browsing={mode === 'browsing'}
            selected={index === current}
            name={name}
            folder={folder}
            onHover={() => setSelected(index)}
            onActivate={(event) => activate(row, held(event))}
          />
        ))}
      </div>
    </DialogOverlay>
  );
}

interface RowButtonProps {
  row: QuickOpenRow;
  browsing: boolean;
  selected: boolean;
  name: string;
  folder: string;
  onHover: () => void;
  onActivate: (event: MouseEvent) => void;
}

function RowButton({ row, browsing, selected, name, folder, onHover, onActivate }: RowButtonProps) {
  const tree = browsing && row.kind !== 'create';
  const depth = row.kind === 'create' ? 0 : row.depth;
  return (
    <button
      type="button"
      tabIndex={-1}
      data-mf-selected={selected ? '' : undefined}
      data-mf-row={row.kind}
      aria-expanded={row.kind === 'folder' ? row.open : undefined}
      title={row.kind === 'create' ? 'Shift+Enter로 바로 만들 수 있습니다' : undefined}
      className={`flex w-full min-w-0 items-center text-left ${tree ? 'gap-1.5 py-1 pr-4' : 'gap-3 px-4 py-1.5'} ${
        selected ? 'bg-mf-selection' : 'hover:bg-mf-code'
      }`}
      style={tree ? { paddingLeft: 12 + 16 * depth } : undefined}
      // The query field keeps the focus.
      onMouseDown={(event) => event.preventDefault()}
      onMouseMove={onHover}
      onClick={onActivate}
    >
      {row.kind === 'create' ? (
        <>
          <span className="min-w-0 truncate text-mf-accent">＋ 새 노트 만들기: {name}</span>
          <span className="min-w-0 flex-1 truncate text-mf-small text-mf-muted">{folder === '' ? '서재 맨 위' : folder}</span>
        </>
      ) : row.kind === 'folder' ? (
        <>
          <span className={`inline-block w-3 shrink-0 text-center transition-transform ${row.open ? 'rotate-90' : ''}`}>›</span>
          <FolderIcon open={row.open} className="text-mf-muted" />
          <span className="min-w-0 truncate">{row.name}</span>
        </>
      ) : tree ? (
        <>
          <span className="inline-block w-3 shrink-0" />
          <NoteIcon className="text-mf-muted" />
          <span className="min-w-0 truncate">{noteTitle(row.path)}</span>
        </>
      ) : (
        <>
          <span className="min-w-0 truncate">{noteTitle(row.path)}</span>
          <span className="min-w-0 flex-1 truncate text-mf-small text-mf-muted">{parentPath(row.path)}</span>
        </>
      )}
    </button>
  );
}
