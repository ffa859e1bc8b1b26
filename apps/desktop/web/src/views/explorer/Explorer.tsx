// The tree of the open vault in the explorer pane: note spaces, sort orders, open
// folders, the selection, opening notes in the editor or the reference view, and
// the file operations it asks of the file-operation dialog (its buttons, menus,
// keys and drops).

import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
  type MouseEvent,
} from 'react';
import { copyAttachmentLink } from '../../app/attachments';
import { copyFilesIn, openAttachmentAction, type FileAction } from '../../app/fileActions';
import { openInReference, openNote } from '../../app/navigation';
import { baseName, noteTitle, parentPath, type Stage } from '../../app/paths';
import { PrefKeys, writePref } from '../../app/preferences';
import { appStore, sameNotePaths, useAppStore } from '../../app/store';
import type { FileEntry, NoteSpaces } from '../../app/types';
import { newNoteFolder, newNoteFolderFor, newNoteLocationLabel, spaceOf } from '../../app/vault';
import { ContextMenu, useButtonMenu, type MenuItem } from '../ContextMenu';
import { FileActionDialog } from '../dialogs/FileActionDialog';
import {
  AttachmentDragType,
  HOVER_OPEN_MS,
  ItemDragType,
  acceptsDrag,
  dragItems,
  dropAction,
  edgeScrollStep,
  isOsFileDrag,
  parseItemDrag,
} from './dragDrop';
import {
  attachmentMenu,
  folderMenu,
  noteMenu,
  notesAndFolders,
  reportFailure,
  selectionMenu,
} from './explorerMenus';
import { FavoritesSection } from './FavoritesSection';
import {
  SortLabels,
  SortOrders,
  buildExplorerTree,
  effectiveOpen,
  enclosingFolders,
  explorerSpaces,
  folderInSpace,
  itemKey,
  itemSpace,
  pick,
  readClosedStages,
  readExplorerSort,
  readExplorerSpace,
  sortPrefKey,
  stagesContaining,
  visibleItems,
  writeClosedStages,
  type ExplorerItem,
  type ExplorerSort,
  type ExplorerSpace,
  type Modifiers,
  type Selection,
  type TreeFolder,
} from './explorerTree';
import {
  ChevronIcon,
  CollapseAllIcon,
  FileIcon,
  FolderIcon,
  LocateIcon,
  NewFolderIcon,
  NewNoteIcon,
  NoteIcon,
  SearchIcon,
  SettingsIcon,
  SortIcon,
} from '../icons';
import { ConflictCopyBadge } from '../ConflictCopyBadge';
import { tabClass, tabLineClass } from '../panelLayout';

const ALL_SPACES: readonly ExplorerSpace[] = ['all', 'notebook', 'source', 'memo'];
const INDENT_PX = 16;
const BASE_INDENT_PX = 6;

export const explorerButtonClass =
  'flex h-8 w-8 min-w-5 shrink items-center justify-center rounded-md text-mf-muted enabled:hover:bg-mf-code enabled:hover:text-mf-text disabled:opacity-40';

/**
 * Opens a note picked in the tree or the favorites: in the reference view when Ctrl
 * or Meta is held and the caller allows it, or when the reference view is shown and
 * the note is a source note; otherwise in the editor.
 */
export function openFromTree(event: Modifiers, path: string, ctrlOpensReference = true): void {
  const { splitViewOpen, focusMode } = appStore.getState();
  const held = ctrlOpensReference && (event.ctrlKey || event.metaKey);
  if (held || (splitViewOpen && !focusMode && spaceOf(path) === 'source')) openInReference(path);
  else void openNote(path);
}

export const FOLDERS_LEFT_OUT = '폴더는 넣지 않았습니다. 파일만 복사해 넣습니다.';

// The last new-note request answered; kept outside the explorer, so that a request
// made while it was hidden is answered when it appears, and only once.
let answeredNewNoteTick = 0;

interface RowActions {
  clickFolder(event: MouseEvent, folder: TreeFolder): void;
  clickNote(event: MouseEvent, path: string): void;
  clickAttachment(event: MouseEvent, path: string): void;
  contextMenu(event: MouseEvent, item: ExplorerItem): void;
  dragStart(event: DragEvent, item: ExplorerItem): void;
  /** A drag over an element that stands for the folder. */
  dragOver(event: DragEvent, folder: string): void;
  drop(event: DragEvent, folder: string): void;
}

// The drag handlers of an element that stands for a folder.
function dropHandlers(actions: RowActions, folder: string) {
  return {
    onDragOver: (event: DragEvent) => actions.dragOver(event, folder),
    onDrop: (event: DragEvent) => actions.drop(event, folder),
  };
}

const rowBase = 'relative flex w-full min-w-0 items-center gap-1.5 py-0.5 pr-2 text-left hover:bg-mf-code';

function paddingFor(depth: number) {
  return { paddingLeft: depth * INDENT_PX + BASE_INDENT_PX };
}

const NoteRow = memo(function NoteRow(props: {
  path: string;
  depth: number;
  selected: boolean;
  current: boolean;
  /** The folder the row stands for as a drop target. */
  dropFolder: string;
  actions: RowActions;
}) {
  const { path, depth, selected, current, dropFolder, actions } = props;
  const look = current
    ? 'bg-mf-selection font-semibold text-mf-accent shadow-[inset_2px_0_0_var(--mf-color-accent)]'
    : selected
      ? 'bg-mf-selection'
      : '';
  return (
    <button
      type="button"
      data-tree-path={path}
      title={path}
      aria-current={current ? 'page' : undefined}
      className={`${rowBase} ${look}`}
      style={paddingFor(depth)}
      draggable
      onClick={(event) => actions.clickNote(event, path)}
      onContextMenu={(event) => actions.contextMenu(event, { file: path })}
      onDragStart={(event) => actions.dragStart(event, { file: path })}
      {...dropHandlers(actions, dropFolder)}
    >
      <span className="w-[1.1em] shrink-0" aria-hidden="true" />
      <NoteIcon className={current ? 'text-mf-accent' : 'text-mf-muted'} />
      <span className="min-w-0 truncate">{noteTitle(path)}</span>
      <ConflictCopyBadge path={path} />
    </button>
  );
});

const AttachmentRow = memo(function AttachmentRow(props: {
  path: string;
  depth: number;
  selected: boolean;
  dropFolder: string;
  actions: RowActions;
}) {
  const { path, depth, selected, dropFolder, actions } = props;
  return (
    <button
      type="button"
      data-tree-path={path}
      title={path}
      className={`${rowBase} ${selected ? 'bg-mf-selection' : ''}`}
      style={paddingFor(depth)}
      onClick={(event) => actions.clickAttachment(event, path)}
      onContextMenu={(event) => actions.contextMenu(event, { attachment: path })}
      {...dropHandlers(actions, dropFolder)}
    >
      <span className="w-[1.1em] shrink-0" aria-hidden="true" />
      <FileIcon className="text-mf-muted" />
      <span className="min-w-0 truncate text-mf-muted">{baseName(path)}</span>
      <ConflictCopyBadge path={path} />
    </button>
  );
});

// The folder's own row: drawn again only when what it shows changes, not for every
// new tree of a listing (a folder node is new each time).
const FolderRow = memo(
  function FolderRow(props: { folder: TreeFolder; depth: number; isOpen: boolean; highlighted: boolean; actions: RowActions }) {
    const { folder, depth, isOpen, highlighted, actions } = props;
    const section = folder.section;
    return (
      <button
        type="button"
        data-tree-path={folder.path}
        title={section ? `${section.label}: ${folder.path}` : folder.path}
        aria-expanded={isOpen}
        className={`${rowBase} ${highlighted ? 'bg-mf-selection' : ''}`}
        style={{ paddingLeft: (depth - 1) * INDENT_PX + BASE_INDENT_PX }}
        draggable={section === undefined}
        onClick={(event) => actions.clickFolder(event, folder)}
        onContextMenu={(event) => actions.contextMenu(event, { folder: folder.path })}
        onDragStart={(event) => actions.dragStart(event, { folder: folder.path })}
        {...dropHandlers(actions, folder.path)}
      >
        <ChevronIcon open={isOpen} className={`text-mf-muted ${section?.id === 'settled' ? 'invisible' : ''}`} />
        {section ? (
          <>
            <span className="font-medium">{section.label}</span>
            <span className="text-mf-small text-mf-muted">{section.count}</span>
          </>
        ) : (
          <>
            <FolderIcon open={isOpen} className="text-mf-muted" />
            <span className="min-w-0 truncate">{folder.name}</span>
          </>
        )}
      </button>
    );
  },
  (a, b) =>
    a.folder.path === b.folder.path &&
    a.folder.name === b.folder.name &&
    a.folder.section?.id === b.folder.section?.id &&
    a.folder.section?.label === b.folder.section?.label &&
    a.folder.section?.count === b.folder.section?.count &&
    a.depth === b.depth &&
    a.isOpen === b.isOpen &&
    a.highlighted === b.highlighted &&
    a.actions === b.actions,
);

interface NodeProps {
  folder: TreeFolder;
  depth: number;
  open: ReadonlySet<string>;
  selected: ReadonlySet<string>;
  current: string | null;
  dropTarget: string | null;
  /** The row about to be scrolled to, drawn wherever it stands. */
  reveal: string | null;
  actions: RowActions;
}

/** Rows of an open folder drawn at once; a longer folder draws the rest a batch a frame. */
export const FIRST_ROWS = 150;
const ROWS_PER_FRAME = 100;

const nextFrame = (run: () => void): (() => void) => {
  if (typeof requestAnimationFrame === 'function') {
    const frame = requestAnimationFrame(run);
    return () => cancelAnimationFrame(frame);
  }
  const timer = setTimeout(run, 16);
  return () => clearTimeout(timer);
};

// A folder of thousands of notes (a vault's top, often) would otherwise keep the
// window from its first frame while every row is made and laid out.
function useGrowingCount(total: number): number {
  const [count, setCount] = useState(FIRST_ROWS);
  useEffect(() => {
    if (total === 0 && count !== FIRST_ROWS) setCount(FIRST_ROWS);
    if (count >= total) return;
    return nextFrame(() => setCount((previous) => previous + ROWS_PER_FRAME));
  }, [count, total]);
  return Math.min(count, total);
}

/** The index of the folder's last selected entry among its rows, -1 when none: a revealed row is drawn at once. */
function lastSelectedIndex(folder: TreeFolder, selected: ReadonlySet<string>): number {
  if (selected.size === 0) return -1;
  let last = -1;
  let index = 0;
  for (const child of folder.folders) {
    if (selected.has(`d:${child.path}`)) last = index;
    index += 1;
  }
  for (const file of folder.files) {
    if (selected.has(`n:${file.path}`)) last = index;
    index += 1;
  }
  for (const path of folder.attachments) {
    if (selected.has(`a:${path}`)) last = index;
    index += 1;
  }
  return last;
}

/** A folder with more notes and attachments than this draws only those near the tree's view. */
export const WINDOW_FROM = 300;
/** Rows drawn beyond the view on each side. */
const OVERSCAN = 30;
const ROW_PX = 24;

type Range = { start: number; end: number };

function entryIndex(files: readonly FileEntry[], attachments: readonly string[], path: string): number {
  const at = files.findIndex((file) => file.path === path);
  if (at >= 0) return at;
  const attachment = attachments.indexOf(path);
  return attachment >= 0 ? files.length + attachment : -1;
}

/** Rows of a folder's notes, then attachments, from index `from` up to `to`. */
function entryRows(
  files: readonly FileEntry[],
  attachments: readonly string[],
  from: number,
  to: number,
  row: { depth: number; dropFolder: string; selected: ReadonlySet<string>; current: string | null; actions: RowActions },
) {
  const { depth, dropFolder, selected, current, actions } = row;
  const rows = [];
  for (let i = from; i < to; i += 1) {
    const path = i < files.length ? files[i]!.path : attachments[i - files.length]!;
    rows.push(
      i < files.length ? (
        <NoteRow
          key={`n:${path}`}
          path={path}
          depth={depth}
          selected={selected.has(`n:${path}`)}
          current={path === current}
          dropFolder={dropFolder}
          actions={actions}
        />
      ) : (
        <AttachmentRow
          key={`a:${path}`}
          path={path}
          depth={depth}
          selected={selected.has(`a:${path}`)}
          dropFolder={dropFolder}
          actions={actions}
        />
      ),
    );
  }
  return rows;
}

// The notes and attachments of a long folder (a vault's top often holds thousands):
// rows of one height, of which only those in and near the view are made, the rest
// stood for by two spacers of their height. Making and laying out every row kept the
// window from its first frame and held their elements for as long as the folder was open.
function WindowedRows(props: {
  files: FileEntry[];
  attachments: string[];
  depth: number;
  dropFolder: string;
  selected: ReadonlySet<string>;
  current: string | null;
  reveal: string | null;
  actions: RowActions;
}) {
  const { files, attachments, depth, dropFolder, selected, current, reveal, actions } = props;
  const total = files.length + attachments.length;
  const top = useRef<HTMLDivElement>(null);
  const [rowPx, setRowPx] = useState(ROW_PX);
  // Worked out from the layout before the first frame.
  const [range, setRange] = useState<Range>({ start: 0, end: 0 });
  const revealAt = reveal === null ? -1 : entryIndex(files, attachments, reveal);
  if (revealAt >= 0 && (revealAt < range.start || revealAt >= range.end)) {
    setRange({ start: Math.max(0, revealAt - OVERSCAN), end: revealAt + OVERSCAN + 1 });
  }
  const start = Math.min(range.start, total);
  const end = Math.min(Math.max(range.end, start), total);

  useLayoutEffect(() => {
    // The tree's scrolling element, and the element all its rows stand in.
    const view = top.current?.closest('nav');
    const rows = top.current?.parentElement;
    if (!view || !rows) return;
    const follow = (): void => {
      const block = top.current;
      if (block === null) return;
      // Where row 0 stands against the top of the view.
      const above = view.getBoundingClientRect().top - block.getBoundingClientRect().top;
      const first = Math.max(0, Math.floor(above / rowPx) - OVERSCAN);
      const last = Math.max(first, Math.ceil((above + view.clientHeight) / rowPx) + OVERSCAN);
      setRange((previous) => (previous.start === first && previous.end === last ? previous : { start: first, end: last }));
    };
    follow();
    view.addEventListener('scroll', follow, { passive: true });
    // Rows above that open, close or are drawn later move this folder's rows without a
    // scroll; so does a view that changes its height.
    const resized = typeof ResizeObserver === 'function' ? new ResizeObserver(follow) : null;
    resized?.observe(view);
    resized?.observe(rows);
    return () => {
      view.removeEventListener('scroll', follow);
      resized?.disconnect();
    };
  }, [rowPx, total]);

  // The rows' height, from the first row drawn, once: rows whose glyphs come from
  // another font can be a little taller, and measuring each new first row again would
  // move the range, which would measure another row again, without end.
  const measured = useRef(false);
  useLayoutEffect(() => {
    if (measured.current) return;
    const row = top.current?.nextElementSibling;
    const height = row instanceof HTMLElement && row.dataset.treePath !== undefined ? row.getBoundingClientRect().height : 0;
    if (height <= 0) return;
    measured.current = true;
    if (Math.abs(height - rowPx) > 0.5) setRowPx(height);
  });

  const rows = entryRows(files, attachments, start, end, { depth, dropFolder, selected, current, actions });
  return (
    <>
      <div ref={top} aria-hidden="true" style={{ height: start * rowPx }} {...dropHandlers(actions, dropFolder)} />
      {rows}
      <div aria-hidden="true" style={{ height: (total - end) * rowPx }} {...dropHandlers(actions, dropFolder)} />
    </>
  );
}

// Memoized: a folder that does not hold the open note is not drawn again when
// another note opens (it is given no open note).
const FolderNode = memo(function FolderNode({ folder, depth, open, selected, current, dropTarget, reveal, actions }: NodeProps) {
  const isOpen = depth === 0 || open.has(folder.path);
  const section = folder.section;
  // Notes and attachments stand for the folder that shows them.
  const shownIn = folder.dir ?? folder.path;
  const highlighted = selected.has(`d:${folder.path}`) || dropTarget === folder.path;
  // A section adds no indent of its own.
  const childDepth = section ? depth : depth + 1;
  const noteDepth = section ? depth - 1 : depth;
  const windowed = isOpen && folder.files.length + folder.attachments.length > WINDOW_FROM;
  const total = isOpen ? folder.folders.length + (windowed ? 0 : folder.files.length + folder.attachments.length) : 0;
  const shown = Math.max(useGrowingCount(total), isOpen && !windowed ? lastSelectedIndex(folder, selected) + 1 : 0);
  const folderCount = Math.min(folder.folders.length, shown);
  const fileCount = windowed ? 0 : Math.min(folder.files.length, shown - folderCount);
  const attachmentCount = windowed ? 0 : Math.min(folder.attachments.length, shown - folderCount - fileCount);
  return (
    <>
      {depth > 0 && (
        <FolderRow folder={folder} depth={depth} isOpen={isOpen} highlighted={highlighted} actions={actions} />
      )}
      {isOpen && (
        <>
          {folder.folders.slice(0, folderCount).map((child) => (
            <FolderNode
              key={`d:${child.path}:${child.section?.id ?? ''}`}
              folder={child}
              depth={childDepth}
              open={open}
              selected={selected}
              current={current !== null && open.has(child.path) && current.startsWith(`${child.path}/`) ? current : null}
              dropTarget={dropTarget}
              reveal={reveal}
              actions={actions}
            />
          ))}
          {windowed && (
            <WindowedRows
              files={folder.files}
              attachments={folder.attachments}
              depth={Math.max(0, noteDepth)}
              dropFolder={shownIn}
              selected={selected}
              current={current}
              reveal={reveal}
              actions={actions}
            />
          )}
          {!windowed &&
            entryRows(
              folder.files.slice(0, fileCount),
              folder.attachments.slice(0, attachmentCount),
              0,
              fileCount + attachmentCount,
              { depth: Math.max(0, noteDepth), dropFolder: shownIn, selected, current, actions },
            )}
        </>
      )}
    </>
  );
});

function initialSorts(): Record<ExplorerSpace, ExplorerSort> {
  return Object.fromEntries(ALL_SPACES.map((space) => [space, readExplorerSort(space)])) as Record<
    ExplorerSpace,
    ExplorerSort
  >;
}

function treeFor(space: ExplorerSpace, sort: ExplorerSort, spaces: NoteSpaces | null): TreeFolder {
  const { files, folders, attachments } = appStore.getState();
  return buildExplorerTree(files, folders, attachments, sort, space, spaces);
}

export function Explorer() {
  const files = useAppStore((s) => s.files);
  const folders = useAppStore((s) => s.folders);
  const attachments = useAppStore((s) => s.attachments);
  const current = useAppStore((s) => s.doc?.path ?? null);
  const spaces = useAppStore((s) => s.vaultSettings?.spaces ?? null);
  const newNoteSetting = useAppStore((s) => s.vaultSettings?.settings.newNote ?? null);
  const newNoteTick = useAppStore((s) => s.newNoteTick);

  const offers = useMemo(() => explorerSpaces(spaces), [spaces]);
  const [chosen, setChosen] = useState(readExplorerSpace);
  const space: ExplorerSpace = offers.some(([id]) => id === chosen) ? chosen : 'all';
  const [sorts, setSorts] = useState(initialSorts);
  const sort = sorts[space];
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const [closedStages, setClosedStages] = useState<Stage[]>(readClosedStages);
  const [selection, setSelection] = useState<Selection>({ items: [], anchor: null });
  const sortMenu = useButtonMenu();
  const [scrollRequest, setScrollRequest] = useState<{ path: string; block: ScrollLogicalPosition } | null>(null);
  const treeRef = useRef<HTMLElement>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; items: MenuItem[] } | null>(null);
  // The dialog's action; the number gives every new request a dialog of its own.
  const [dialog, setDialog] = useState<{ action: FileAction; id: number } | null>(null);
  const openDialog = (action: FileAction): void => setDialog((previous) => ({ action, id: (previous?.id ?? 0) + 1 }));

  // In name order a save's new note time changes nothing shown: the notes' paths are
  // the same, so the tree stays (at 100,000 notes a rebuild on every save cost the
  // page 60–100 ms and its garbage). The tree's rows show paths only.
  const sameShape = useRef<{ files: readonly FileEntry[]; tree: TreeFolder; key: unknown[] } | null>(null);
  const tree = useMemo(() => {
    const key = [folders, attachments, sort, space, spaces];
    const last = sameShape.current;
    if (
      last !== null &&
      sort === 'name' &&
      last.key.every((value, i) => value === key[i]) &&
      sameNotePaths(last.files, files)
    ) {
      return last.tree;
    }
    const built = buildExplorerTree(files, folders, attachments, sort, space, spaces);
    sameShape.current = { files, tree: built, key };
    return built;
  }, [files, folders, attachments, sort, space, spaces]);
  const shownOpen = useMemo(() => effectiveOpen(tree, open, closedStages), [tree, open, closedStages]);
  const visible = useMemo(() => visibleItems(tree, shownOpen), [tree, shownOpen]);
  const selectedKeys = useMemo(() => new Set(selection.items.map(itemKey)), [selection]);
  const baseFolder = tree.dir ?? '';
  const sectionPaths = useMemo(
    () => new Set(tree.folders.filter((folder) => folder.section).map((folder) => folder.path)),
    [tree],
  );

  useEffect(() => {
    if (newNoteTick <= 0 || newNoteTick === answeredNewNoteTick) return;
    answeredNewNoteTick = newNoteTick;
    const source = appStore.getState().newNoteSource;
    openDialog(source ? { kind: 'new', dir: newNoteFolderFor(source), source } : { kind: 'new', dir: newNoteFolderFor(null) });
  }, [newNoteTick]);

  // A folder held under a drag opens after a pause (not the top, nor a stage section).
  useEffect(() => {
    if (dropTarget === null || dropTarget === '' || dropTarget === baseFolder) return;
    if (shownOpen.has(dropTarget) || sectionPaths.has(dropTarget)) return;
    const timer = setTimeout(() => setOpen((previous) => new Set([...previous, dropTarget])), HOVER_OPEN_MS);
    return () => clearTimeout(timer);
  }, [dropTarget, shownOpen, baseFolder, sectionPaths]);

  useEffect(() => {
    if (scrollRequest === null) return;
    const rows = treeRef.current?.querySelectorAll<HTMLElement>('[data-tree-path]') ?? [];
    const row = [...rows].find((element) => element.dataset.treePath === scrollRequest.path);
    row?.scrollIntoView({ block: scrollRequest.block });
    setScrollRequest(null);
  }, [scrollRequest]);

  const chooseSpace = (next: ExplorerSpace): void => {
    setChosen(next);
    writePref(PrefKeys.explorerSpace, next);
  };
  const chooseSort = (next: ExplorerSort): void => {
    setSorts((previous) => ({ ...previous, [space]: next }));
    writePref(sortPrefKey(space), next);
  };
  const openStages = (stages: readonly Stage[]): void => {
    if (stages.length === 0) return;
    const kept = closedStages.filter((stage) => !stages.includes(stage));
    setClosedStages(kept);
    writeClosedStages(kept);
  };
  const toggleFolder = (folder: TreeFolder): void => {
    if (folder.section) {
      if (folder.section.id !== 'refining') return;
      const closed = closedStages.includes('refining')
        ? closedStages.filter((stage) => stage !== 'refining')
        : [...closedStages, 'refining' as const];
      setClosedStages(closed);
      writeClosedStages(closed);
      return;
    }
    setOpen((previous) => {
      const next = new Set(previous);
      if (next.has(folder.path)) next.delete(folder.path);
      else next.add(folder.path);
      return next;
    });
  };
  const select = (event: MouseEvent, item: ExplorerItem): boolean => {
    const result = pick(selection, event, item, visible);
    setSelection(result.selection);
    return result.used;
  };

  // Rows are pure; their handlers reach the current ones through this stable object.
  const latest = useRef<RowActions | null>(null);
  latest.current = {
    clickFolder: (event, folder) => {
      if (!select(event, { folder: folder.path })) toggleFolder(folder);
    },
    clickNote: (event, path) => {
      if (!select(event, { file: path })) openFromTree(event, path, false);
    },
    clickAttachment: (event, path) => {
      if (!select(event, { attachment: path })) void openAttachmentAction(path);
    },
    contextMenu: (event, item) => {
      event.preventDefault();
      event.stopPropagation();
      const key = itemKey(item);
      const inSelection = selection.items.some((entry) => itemKey(entry) === key);
      const isBase = 'folder' in item && item.folder === baseFolder;
      if (!isBase && !inSelection) setSelection({ items: [item], anchor: item });
      const items =
        inSelection && selection.items.length > 1
          ? selectionMenu(selection.items, openDialog)
          : 'file' in item
            ? noteMenu(item.file, openDialog)
            : 'folder' in item
              ? folderMenu(item.folder, baseFolder, openDialog)
              : attachmentMenu(item.attachment, openDialog);
      setMenu(items.length > 0 ? { x: event.clientX, y: event.clientY, items } : null);
    },
    dragStart: (event, item) => {
      const carried = dragItems(selection.items, item, itemKey);
      event.dataTransfer.setData(ItemDragType, JSON.stringify(carried));
      event.dataTransfer.effectAllowed = 'move';
    },
    dragOver: (event, folder) => {
      const types = [...event.dataTransfer.types];
      if (!acceptsDrag(types)) return;
      event.preventDefault();
      event.stopPropagation();
      event.dataTransfer.dropEffect = isOsFileDrag(types) ? 'copy' : 'move';
      if (dropTarget !== folder) setDropTarget(folder);
    },
    drop: (event, folder) => {
      event.stopPropagation();
      setDropTarget(null);
      dropOnto(event, folder);
    },
  };
  const actions = useMemo<RowActions>(
    () => ({
      clickFolder: (event, folder) => latest.current?.clickFolder(event, folder),
      clickNote: (event, path) => latest.current?.clickNote(event, path),
      clickAttachment: (event, path) => latest.current?.clickAttachment(event, path),
      contextMenu: (event, item) => latest.current?.contextMenu(event, item),
      dragStart: (event, item) => latest.current?.dragStart(event, item),
      dragOver: (event, folder) => latest.current?.dragOver(event, folder),
      drop: (event, folder) => latest.current?.drop(event, folder),
    }),
    [],
  );

  const dropOnto = (event: DragEvent, folder: string): void => {
    const data = event.dataTransfer;
    const types = [...data.types];
    if (isOsFileDrag(types)) {
      event.preventDefault();
      const { files: dropped, folders: leftOut } = droppedFiles(data);
      if (leftOut) appStore.getState().setProblem({ kind: 'notice', message: FOLDERS_LEFT_OUT });
      if (dropped.length === 0) return;
      setOpen((previous) => new Set([...previous, ...enclosingFolders(folder), ...(folder === '' ? [] : [folder])]));
      void copyFilesIn(folder, dropped).then(reportFailure);
      return;
    }
    const attachment = types.includes(AttachmentDragType) ? data.getData(AttachmentDragType) : '';
    if (attachment !== '') {
      event.preventDefault();
      if (parentPath(attachment) !== folder) {
        appStore.getState().setAttachmentMoveRequest({ from: attachment, toDir: folder });
      }
      return;
    }
    if (!types.includes(ItemDragType)) return;
    event.preventDefault();
    const items = parseItemDrag(data.getData(ItemDragType));
    const action = items === null ? null : dropAction(items, folder);
    if (action !== null) openDialog(action);
  };

  const onTreeKey = (event: KeyboardEvent): void => {
    if (dialog !== null) return;
    const items = selection.items;
    const key = event.key;
    let action: FileAction | null = null;
    if (items.length > 1) {
      const paths = notesAndFolders(items);
      if (key === 'Delete' && paths.length > 0) action = { kind: 'trashMany', paths };
    } else if (items.length === 1) {
      const item = items[0]!;
      if ('file' in item) {
        if (key === 'F2') action = { kind: 'rename', path: item.file };
        if (key === 'Delete') action = { kind: 'trash', path: item.file };
      } else if ('folder' in item) {
        if (key === 'F2') action = { kind: 'renameFolder', path: item.folder };
        if (key === 'Delete') action = { kind: 'trashFolder', path: item.folder };
      } else {
        if (key === 'Delete') action = { kind: 'trashAttachment', path: item.attachment };
        if ((event.ctrlKey || event.metaKey) && (key.toLowerCase() === 'c' || event.code === 'KeyC')) {
          event.preventDefault();
          void copyAttachmentLink(item.attachment);
          return;
        }
      }
    }
    if (action === null) return;
    event.preventDefault();
    openDialog(action);
  };

  const revealOpenNote = (): void => {
    if (current === null) return;
    let shownSpace = space;
    const target = itemSpace(current, spaces);
    if (space !== 'all' && space !== target) {
      chooseSpace(target);
      shownSpace = target;
    }
    openStages(stagesContaining(treeFor(shownSpace, sorts[shownSpace], spaces), current));
    setOpen((previous) => new Set([...previous, ...enclosingFolders(current)]));
    const item = { file: current };
    setSelection({ items: [item], anchor: item });
    setScrollRequest({ path: current, block: 'center' });
  };

  // Asked by the favorites: the folder opened, selected alone and scrolled to the top.
  const showFolder = (folder: string): void => {
    let shownSpace = space;
    if (!folderInSpace(folder, space, spaces)) {
      shownSpace = itemSpace(folder, spaces);
      chooseSpace(shownSpace);
    }
    openStages(stagesContaining(treeFor(shownSpace, sorts[shownSpace], spaces), folder));
    setOpen((previous) => new Set([...previous, ...enclosingFolders(folder), folder]));
    const item = { folder };
    setSelection({ items: [item], anchor: item });
    setScrollRequest({ path: folder, block: 'start' });
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-mf-explorer-tree="">
      <div className="flex h-10 shrink-0 items-center gap-1 border-b border-mf-border px-2 text-mf-small">
        <button
          type="button"
          className={explorerButtonClass}
          aria-label="서재 본문 검색"
          title="서재 본문 검색 (Ctrl+Shift+F)"
          onClick={() => appStore.getState().setSearchOpen(true)}
        >
          <SearchIcon />
        </button>
        <button
          type="button"
          className={explorerButtonClass}
          aria-label="새 노트"
          title={`새 노트 (Ctrl+N, ${newNoteSetting === null ? '지금 노트의 폴더' : newNoteLocationLabel(newNoteSetting)})`}
          onClick={() => openDialog({ kind: 'new', dir: newNoteFolder() })}
        >
          <NewNoteIcon />
        </button>
        <button
          type="button"
          className={explorerButtonClass}
          aria-label="새 폴더"
          title="새 폴더 (고른 폴더 안에)"
          onClick={() => {
            const only = selection.items.length === 1 ? selection.items[0]! : null;
            openDialog({ kind: 'newFolder', dir: only !== null && 'folder' in only ? only.folder : baseFolder });
          }}
        >
          <NewFolderIcon />
        </button>
        <button
          type="button"
          className={explorerButtonClass}
          aria-label="지금 문서 찾기"
          title="지금 문서를 목록에서 찾기"
          disabled={current === null}
          onClick={revealOpenNote}
        >
          <LocateIcon />
        </button>
        <button
          type="button"
          className={explorerButtonClass}
          aria-label="모두 접기"
          title="모두 접기"
          onClick={() => setOpen(new Set())}
        >
          <CollapseAllIcon />
        </button>
        <button
          type="button"
          className={explorerButtonClass}
          aria-label="서재 설정"
          title="서재 설정: 새 노트·서식·첨부·휴지통·수첩·자료와 생각 (Ctrl+,)"
          onClick={() => appStore.getState().setVaultSettingsOpen(true)}
        >
          <SettingsIcon />
        </button>
        <button
          type="button"
          className={`${explorerButtonClass} ml-auto`}
          aria-label={`파일 정렬 순서: ${SortLabels[sort]}`}
          title={`정렬 순서: ${SortLabels[sort]}`}
          ref={sortMenu.opener}
          aria-haspopup="menu"
          aria-expanded={sortMenu.at !== null}
          onClick={(event) => sortMenu.toggle(event.currentTarget, (box) => ({ x: box.right, y: box.bottom + 2 }))}
        >
          <SortIcon />
        </button>
      </div>
      {offers.length > 1 && (
        <div
          role="tablist"
          aria-label="보는 공간"
          className={`flex shrink-0 gap-0.5 px-2 pt-1.5 text-mf-small ${tabLineClass}`}
        >
          {offers.map(([id, label, description]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={id === space}
              title={description}
              className={`flex-1 px-2 py-1 ${tabClass(id === space)}`}
              onClick={() => chooseSpace(id)}
            >
              {label}
            </button>
          ))}
        </div>
      )}
      <FavoritesSection onOpenNote={(event, path) => openFromTree(event, path)} onShowFolder={showFolder} />
      <nav
        ref={treeRef}
        aria-label="탐색기"
        tabIndex={-1}
        className={`min-h-0 flex-1 overflow-y-auto py-1 outline-none ${dropTarget === baseFolder ? 'bg-mf-code' : ''}`}
        onKeyDown={onTreeKey}
        onContextMenu={(event) => actions.contextMenu(event, { folder: baseFolder })}
        onDragOverCapture={(event) => {
          const box = event.currentTarget.getBoundingClientRect();
          const step = edgeScrollStep(event.clientY - box.top, box.bottom - event.clientY);
          if (step !== 0) event.currentTarget.scrollTop += step;
        }}
        {...dropHandlers(actions, baseFolder)}
        onDragLeave={(event) => {
          const next = event.relatedTarget;
          if (!(next instanceof Node) || !event.currentTarget.contains(next)) setDropTarget(null);
        }}
        onDragEnd={() => setDropTarget(null)}
      >
        {/* The rows' own element: its height follows every row drawn, opened or closed. */}
        <div>
          <FolderNode
            folder={tree}
            depth={0}
            open={shownOpen}
            selected={selectedKeys}
            current={current}
            dropTarget={dropTarget}
            reveal={scrollRequest?.path ?? null}
            actions={actions}
          />
        </div>
      </nav>
      {sortMenu.at !== null && (
        <ContextMenu
          x={sortMenu.at.x}
          y={sortMenu.at.y}
          alignRight
          opener={sortMenu.opener}
          items={SortOrders.map((order) => ({
            label: SortLabels[order],
            checked: order === sort,
            run: () => chooseSort(order),
          }))}
          onClose={sortMenu.close}
        />
      )}
      {menu !== null && <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} />}
      {dialog !== null && (
        <FileActionDialog key={dialog.id} action={dialog.action} onClose={() => setDialog(null)} />
      )}
    </div>
  );
}

/** The files of an OS drop; folders among the dropped entries are left out. */
function droppedFiles(data: DataTransfer): { files: File[]; folders: boolean } {
  const files: File[] = [];
  let folders = false;
  const entries = [...(data.items ?? [])].filter((item) => item.kind === 'file');
  if (entries.length === 0) return { files: [...data.files], folders };
  for (const item of entries) {
    if (item.webkitGetAsEntry?.()?.isDirectory) {
      folders = true;
      continue;
    }
    const file = item.getAsFile();
    if (file !== null) files.push(file);
  }
  return { files, folders };
}
