// The page's one store: everything more than one component needs. The actions live
// in the state beside the fields; a setState merges shallowly and tells every
// subscriber the new and the previous state; components read through selectors.

import { useSyncExternalStore } from 'react';
import {
  BODY_FONT_SIZE,
  BODY_MAX_WIDTH,
  BODY_PADDING,
  PrefKeys,
  readBodyFontSize,
  readBodyMaxWidth,
  readBodyPadding,
  readEditorMode,
  readFlagPref,
  readPref,
  readReferenceTabs,
  readSidePanelTab,
  saveTheme,
  storedTheme,
  writeFlagPref,
  writePref,
  writeReferenceTabs,
  type EditorMode,
  type SidePanelTab,
  type ThemeChoice,
} from './preferences';
import type { FileAction } from './fileActions';
import type {
  Annotation,
  Backlink,
  ConflictCopy,
  FavoriteEntry,
  FileEntry,
  LostEdit,
  OpenedDocument,
  OutgoingLink,
  SettingsView,
  VaultListing,
} from './types';

// ---- a small observable store ----

export type Update<S> = Partial<S> | ((state: S) => Partial<S> | S);
export type Listener<S> = (state: S, previous: S) => void;

export interface Store<S> {
  getState(): S;
  setState(update: Update<S>): void;
  subscribe(listener: Listener<S>): () => void;
}

export function createStore<S extends object>(init: (set: Store<S>['setState'], get: () => S) => S): Store<S> {
  let state: S;
  const listeners: Listener<S>[] = [];
  const getState = (): S => state;
  const setState = (update: Update<S>): void => {
    const fields = typeof update === 'function' ? update(state) : update;
    if (fields === state) return;
    const previous = state;
    state = { ...state, ...fields };
    for (const listener of [...listeners]) listener(state, previous);
  };
  const subscribe = (listener: Listener<S>): (() => void) => {
    // A wrapper of its own, so that one function subscribed twice is two subscriptions.
    const entry: Listener<S> = (next, previous) => listener(next, previous);
    listeners.push(entry);
    return () => {
      const at = listeners.indexOf(entry);
      if (at >= 0) listeners.splice(at, 1);
    };
  };
  state = init(setState, getState);
  return { getState, setState, subscribe };
}

// ---- the page's state ----

export type SaveState = 'idle' | 'editing' | 'saving' | 'saved';

export type Problem =
  | { kind: 'conflict'; deleted: boolean; blocked?: boolean }
  | { kind: 'external' }
  | { kind: 'lostEdit'; lost: LostEdit; stale: boolean }
  | { kind: 'vaultMissing' }
  | { kind: 'locked' }
  | { kind: 'replaceIncomplete'; temp: string }
  | { kind: 'failed'; message: string }
  | { kind: 'notice'; message: string };

/** The file operation the editor pane's dialog shows. */
export type NoteAction = FileAction;
export type BacklinkSource = 'doc' | 'reference';

export interface OutlineHeading {
  level: number;
  title: string;
  position: number;
}

export interface TextCounts {
  chars: number;
  charsNoSpace: number;
  words: number;
}

export interface TextStats {
  doc: TextCounts;
  selection: TextCounts | null;
}

export interface FindResult {
  positions: number[];
  current: number;
}

export const NAVIGATION_LIMIT = 100;
export const REFERENCE_TAB_LIMIT = 12;

export interface AppFields {
  root: string | null;
  missingVault: string | null;
  vaultLoading: boolean;
  files: FileEntry[];
  folders: string[];
  attachments: string[];
  orphaned: string[];
  conflictCopies: ConflictCopy[];
  doc: OpenedDocument | null;
  saveState: SaveState;
  problem: Problem | null;
  closeBlocked: boolean;
  explorerOpen: boolean;
  navigationHistory: string[];
  navigationIndex: number;
  focusMode: boolean;
  typewriter: boolean;
  theme: ThemeChoice;
  editorMode: EditorMode;
  bodyFontSize: number;
  bodyMaxWidth: number;
  bodyPadding: number;
  recent: string[];
  quickOpen: boolean;
  quickOpenReference: boolean;
  noteAction: NoteAction | null;
  searchOpen: boolean;
  searchInitial: string;
  newNoteTick: number;
  newNoteSource: string | null;
  backlinkSource: BacklinkSource;
  linksSplit: boolean;
  outgoing: { path: string; items: OutgoingLink[] } | null;
  sidePanelOpen: boolean;
  splitViewOpen: boolean;
  referenceTabs: string[];
  referencePath: string | null;
  referenceHeading: { path: string; heading: string } | null;
  backlinks: { path: string; items: Backlink[] } | null;
  tocHeadings: OutlineHeading[];
  annotations: Annotation[];
  activeAnnotation: string | null;
  favorites: FavoriteEntry[];
  docSavedAt: number;
  tocActivePosition: number | null;
  findOpen: boolean;
  textStats: TextStats | null;
  findQuery: string;
  findResult: FindResult;
  sidePanelTab: SidePanelTab;
  attachmentFolder: string;
  vaultSettings: SettingsView | null;
  vaultSettingsOpen: boolean;
  noteHistoryOpen: boolean;
  unlinkedAttachmentsOpen: boolean;
  attachmentMoveRequest: { from: string; toDir: string } | null;
  fileTabPaths: string[];
  activeFileTabPath: string | null;
}

export interface AppActions {
  setFavorites(list: FavoriteEntry[]): void;
  setVault(root: string, listing: VaultListing): void;
  leaveVault(missing: string | null): void;
  setVaultLoading(flag: boolean): void;
  setListing(listing: VaultListing): void;
  touchFile(path: string, ms: number): void;
  setDoc(doc: OpenedDocument | null): void;
  setSaveState(state: SaveState): void;
  setProblem(problem: Problem | null): void;
  setCloseBlocked(flag: boolean): void;
  toggleExplorer(): void;
  recordNavigation(path: string): void;
  setNavigationIndex(index: number): void;
  replaceNavigationPath(from: string, to: string): void;
  setTypewriter(flag: boolean): void;
  setTheme(theme: ThemeChoice, fromStorage?: boolean): void;
  toggleFocusMode(): void;
  setEditorMode(mode: EditorMode): void;
  toggleReadEdit(): void;
  setBodyFontSize(value: number): void;
  setBodyMaxWidth(value: number): void;
  setBodyPadding(value: number): void;
  setRecent(list: string[]): void;
  setQuickOpen(open: boolean, reference?: boolean): void;
  setNoteAction(action: NoteAction | null): void;
  setSearchOpen(open: boolean): void;
  openSearchWith(text: string): void;
  requestNewNote(source?: string | null): void;
  setBacklinkSource(value: BacklinkSource): void;
  setLinksSplit(value: boolean): void;
  setOutgoing(value: AppFields['outgoing']): void;
  setReferenceHeading(value: AppFields['referenceHeading']): void;
  setBacklinks(value: AppFields['backlinks']): void;
  setTocHeadings(value: OutlineHeading[]): void;
  setAnnotations(value: Annotation[]): void;
  setActiveAnnotation(value: string | null): void;
  setTocActivePosition(value: number | null): void;
  setFindQuery(value: string): void;
  setTextStats(value: TextStats | null): void;
  setFindResult(value: FindResult): void;
  setAttachmentFolder(value: string): void;
  setVaultSettingsOpen(value: boolean): void;
  setNoteHistoryOpen(value: boolean): void;
  setUnlinkedAttachmentsOpen(value: boolean): void;
  setAttachmentMoveRequest(value: AppFields['attachmentMoveRequest']): void;
  setFileTabPaths(value: string[]): void;
  setActiveFileTabPath(value: string | null): void;
  setSidePanelOpen(open: boolean): void;
  setSplitViewOpen(flag: boolean): void;
  setReferencePath(path: string | null): void;
  openReference(path: string): void;
  closeReference(path: string): void;
  setReferenceTabs(tabs: string[], active: string | null): void;
  markDocSaved(): void;
  setFindOpen(open: boolean): void;
  setSidePanelTab(tab: SidePanelTab): void;
  setVaultSettings(view: SettingsView | null): void;
}

export type AppState = AppFields & AppActions;
export type AppStore = Store<AppState>;

/** The fields as a new page starts with them, read from local storage. */
export function initialFields(): AppFields {
  const lastVault = readPref(PrefKeys.lastVault);
  const reference = lastVault !== null ? readReferenceTabs(lastVault) : { tabs: [], active: null };
  return {
    root: null,
    missingVault: null,
    vaultLoading: false,
    files: [],
    folders: [],
    attachments: [],
    orphaned: [],
    conflictCopies: [],
    doc: null,
    saveState: 'idle',
    problem: null,
    closeBlocked: false,
    explorerOpen: readPref(PrefKeys.explorerOpen) === null ? true : readFlagPref(PrefKeys.explorerOpen),
    navigationHistory: [],
    navigationIndex: -1,
    focusMode: readFlagPref(PrefKeys.focusMode),
    typewriter: readFlagPref(PrefKeys.typewriter),
    theme: storedTheme(),
    editorMode: readEditorMode(),
    bodyFontSize: readBodyFontSize(),
    bodyMaxWidth: readBodyMaxWidth(),
    bodyPadding: readBodyPadding(),
    recent: [],
    quickOpen: false,
    quickOpenReference: false,
    noteAction: null,
    searchOpen: false,
    searchInitial: '',
    newNoteTick: 0,
    newNoteSource: null,
    backlinkSource: 'doc',
    linksSplit: false,
    outgoing: null,
    sidePanelOpen: readFlagPref(PrefKeys.sidePanelOpen),
    splitViewOpen: readFlagPref(PrefKeys.splitViewOpen),
    referenceTabs: reference.tabs,
    referencePath: reference.active,
    referenceHeading: null,
    backlinks: null,
    tocHeadings: [],
    annotations: [],
    activeAnnotation: null,
    favorites: [],
    docSavedAt: 0,
    tocActivePosition: null,
    findOpen: false,
    textStats: null,
    findQuery: '',
    findResult: { positions: [], current: -1 },
    sidePanelTab: readSidePanelTab(),
    attachmentFolder: './',
    vaultSettings: null,
    vaultSettingsOpen: false,
    noteHistoryOpen: false,
    unlinkedAttachmentsOpen: false,
    attachmentMoveRequest: null,
    fileTabPaths: [],
    activeFileTabPath: null,
  };
}

/** Rounds to the nearest multiple of `step` (halfway rounds up) and bounds to min..max. */
export function roundToStep(value: number, step: number, min: number, max: number): number {
  const rounded = Math.floor(value / step + 0.5) * step;
  return Math.min(max, Math.max(min, rounded));
}

function setRootProperty(name: string, px: number): void {
  try {
    document.documentElement.style.setProperty(name, `${px}px`);
  } catch {
    // no document (tests without a DOM)
  }
}

// ---- the side-panel hooks (window widening), outside the state ----

/** Receives the commit step, calls it exactly once and settles when the change is complete. */
export type SidePanelHook = (commit: () => void) => Promise<void>;

export interface SidePanelHooks {
  open: SidePanelHook;
  close: SidePanelHook;
}

export function createAppStore(): AppStore & { setSidePanelHooks(hooks: SidePanelHooks | null): void } {
  let sidePanelHooks: SidePanelHooks | null = null;
  let sidePanelBusy = false;

  const store = createStore<AppState>((set, get) => {
    const storeReferenceTabs = (tabs: string[], active: string | null): void => {
      const root = get().root;
      if (root !== null) writeReferenceTabs(root, tabs, active);
      set({ referenceTabs: tabs, referencePath: active });
    };

    // A listing asked again after a change elsewhere mostly repeats the one before:
    // what did not change keeps its old value, so nothing that shows it is built
    // again, and the new answer's copies are dropped at once.
    const sameEntry = (a: FileEntry, b: FileEntry) =>
      a.path === b.path && a.modifiedMs === b.modifiedMs && a.createdMs === b.createdMs;
    const keptFiles = (old: FileEntry[], next: FileEntry[]): FileEntry[] => {
      if (next === old) return old;
      let changed = old.length !== next.length;
      const files = next.map((entry, i) => {
        const before = old[i];
        if (before !== undefined && sameEntry(before, entry)) return before;
        changed = true;
        return entry;
      });
      return changed ? files : old;
    };
    const keptStrings = (old: string[], next: string[]): string[] =>
      next === old || (old.length === next.length && old.every((value, i) => value === next[i])) ? old : next;

    const listingFields = (listing: VaultListing) => ({
      files: listing.files,
      folders: listing.folders,
      attachments: listing.attachments,
      conflictCopies: listing.conflictCopies,
    });

    const actions: AppActions = {
      setFavorites: (list) => set((state) => (state.favorites === list ? state : { favorites: list })),
      setVault: (root, listing) =>
        set({
          root,
          missingVault: null,
          ...listingFields(listing),
          favorites: listing.favorites,
          orphaned: listing.orphaned,
          doc: null,
          saveState: 'idle',
          problem: null,
          navigationHistory: [],
          navigationIndex: -1,
        }),
      leaveVault: (missing) =>
        set({
          root: null,
          missingVault: missing,
          files: [],
          folders: [],
          attachments: [],
          favorites: [],
          orphaned: [],
          conflictCopies: [],
          recent: [],
          doc: null,
          saveState: 'idle',
          problem: null,
          closeBlocked: false,
          navigationHistory: [],
          navigationIndex: -1,
          referenceTabs: [],
          referencePath: null,
          vaultSettings: null,
          vaultSettingsOpen: false,
          unlinkedAttachmentsOpen: false,
          quickOpen: false,
          searchOpen: false,
        }),
      setVaultLoading: (flag) => set({ vaultLoading: flag }),
      setListing: (listing) =>
        set((state) => {
          const files = keptFiles(state.files, listing.files);
          const folders = keptStrings(state.folders, listing.folders);
          const attachments = keptStrings(state.attachments, listing.attachments);
          const conflictCopies =
            state.conflictCopies.length === 0 && listing.conflictCopies.length === 0 ? state.conflictCopies : listing.conflictCopies;
          if (files === state.files) {
            // A listing equal to the one shown changes nothing and tells nobody.
            if (folders === state.folders && attachments === state.attachments && conflictCopies === state.conflictCopies) return state;
            return { folders, attachments, conflictCopies };
          }
          // A few recent notes are looked for; a set of every path cost more than the rest of a listing.
          const recent = state.recent.filter((path) => files.some((file) => file.path === path));
          return {
            files,
            folders,
            attachments,
            conflictCopies,
            recent: recent.length === state.recent.length ? state.recent : recent,
          };
        }),
      touchFile: (path, ms) =>
        set((state) => {
          // One entry of a hundred thousand changes: copied, not mapped.
          const files = state.files.slice();
          for (let i = 0; i < files.length; i += 1) if (files[i]!.path === path) files[i] = { ...files[i]!, modifiedMs: ms };
          return { files };
        }),
      setDoc: (doc) =>
        set({
          doc,
          saveState: 'idle',
          problem: null,
          tocHeadings: [],
          tocActivePosition: null,
          annotations: [],
          activeAnnotation: null,
        }),
      setSaveState: (saveState) => set({ saveState }),
      setProblem: (problem) => set({ problem }),
      setCloseBlocked: (closeBlocked) => set({ closeBlocked }),
      toggleExplorer: () => {
        const explorerOpen = !get().explorerOpen;
        writeFlagPref(PrefKeys.explorerOpen, explorerOpen);
        set({ explorerOpen });
      },
      recordNavigation: (path) =>
        set((state) => {
          if (state.navigationHistory[state.navigationIndex] === path) return state;
          const history = [...state.navigationHistory.slice(0, state.navigationIndex + 1), path];
          const kept = history.length > NAVIGATION_LIMIT ? history.slice(history.length - NAVIGATION_LIMIT) : history;
          return { navigationHistory: kept, navigationIndex: kept.length - 1 };
        }),
      setNavigationIndex: (navigationIndex) => set({ navigationIndex }),
      replaceNavigationPath: (from, to) =>
        set((state) => ({
          navigationHistory: state.navigationHistory.map((path) =>
            path === from || path.startsWith(`${from}/`) ? to + path.slice(from.length) : path,
          ),
        })),
      setTypewriter: (typewriter) => {
        writeFlagPref(PrefKeys.typewriter, typewriter);
        set({ typewriter });
      },
      setTheme: (theme, fromStorage = false) => {
        if (!fromStorage) saveTheme(theme);
        set({ theme });
      },
      toggleFocusMode: () => {
        const focusMode = !get().focusMode;
        writeFlagPref(PrefKeys.focusMode, focusMode);
        set({ focusMode });
      },
      setEditorMode: (editorMode) => {
        writePref(PrefKeys.editorMode, editorMode);
        writeFlagPref(PrefKeys.readingMode, editorMode === 'reading');
        set({ editorMode });
      },
      toggleReadEdit: () => get().setEditorMode(get().editorMode === 'reading' ? 'editing' : 'reading'),
      setBodyFontSize: (value) => {
        const size = roundToStep(value, BODY_FONT_SIZE.step, BODY_FONT_SIZE.min, BODY_FONT_SIZE.max);
        writePref(PrefKeys.bodyFontSize, String(size));
        setRootProperty('--mf-body-size', size);
        set({ bodyFontSize: size });
      },
      setBodyMaxWidth: (value) => {
        const width = roundToStep(value, BODY_MAX_WIDTH.step, BODY_MAX_WIDTH.min, BODY_MAX_WIDTH.max);
        writePref(PrefKeys.bodyMaxWidth, String(width));
        setRootProperty('--mf-body-max-width', width);
        set({ bodyMaxWidth: width });
      },
      setBodyPadding: (value) => {
        const padding = roundToStep(value, BODY_PADDING.step, BODY_PADDING.min, BODY_PADDING.max);
        writePref(PrefKeys.bodyPadding, String(padding));
        setRootProperty('--mf-body-padding', padding);
        set({ bodyPadding: padding });
      },
      setRecent: (recent) => set({ recent }),
      setQuickOpen: (open, reference = false) => set({ quickOpen: open, quickOpenReference: open && reference }),
      setNoteAction: (noteAction) => set({ noteAction }),
      setSearchOpen: (open) => set({ searchOpen: open, searchInitial: '' }),
      openSearchWith: (text) => set({ searchOpen: true, searchInitial: text }),
      requestNewNote: (source = null) =>
        set((state) => ({ newNoteTick: state.newNoteTick + 1, newNoteSource: source ?? null })),
      setBacklinkSource: (backlinkSource) => set({ backlinkSource }),
      setLinksSplit: (linksSplit) => set({ linksSplit }),
      setOutgoing: (outgoing) => set({ outgoing }),
      setReferenceHeading: (referenceHeading) => set({ referenceHeading }),
      setBacklinks: (backlinks) => set({ backlinks }),
      setTocHeadings: (tocHeadings) => set({ tocHeadings }),
      setAnnotations: (annotations) => set({ annotations }),
      setActiveAnnotation: (activeAnnotation) => set({ activeAnnotation }),
      setTocActivePosition: (tocActivePosition) => set({ tocActivePosition }),
      setFindQuery: (findQuery) => set({ findQuery }),
      setTextStats: (textStats) => set({ textStats }),
      setFindResult: (findResult) => set({ findResult }),
      setAttachmentFolder: (attachmentFolder) => set({ attachmentFolder }),
      setVaultSettingsOpen: (vaultSettingsOpen) => set({ vaultSettingsOpen }),
      setNoteHistoryOpen: (noteHistoryOpen) => set({ noteHistoryOpen }),
      setUnlinkedAttachmentsOpen: (unlinkedAttachmentsOpen) => set({ unlinkedAttachmentsOpen }),
      setAttachmentMoveRequest: (attachmentMoveRequest) => set({ attachmentMoveRequest }),
      setFileTabPaths: (fileTabPaths) => set({ fileTabPaths }),
      setActiveFileTabPath: (activeFileTabPath) => set({ activeFileTabPath }),
      setSidePanelOpen: (open) => {
        const commit = (): void => {
          writeFlagPref(PrefKeys.sidePanelOpen, open);
          set({ sidePanelOpen: open });
        };
        const wasOpen = get().sidePanelOpen;
        const hook = open && !wasOpen ? sidePanelHooks?.open : !open && wasOpen ? sidePanelHooks?.close : undefined;
        if (sidePanelBusy) return;
        if (!hook) {
          commit();
          return;
        }
        sidePanelBusy = true;
        let settled: Promise<void>;
        try {
          settled = Promise.resolve(hook(commit));
        } catch (error) {
          settled = Promise.reject(error);
        }
        settled
          .catch(() => undefined)
          .finally(() => {
            sidePanelBusy = false;
          });
      },
      setSplitViewOpen: (splitViewOpen) => {
        writeFlagPref(PrefKeys.splitViewOpen, splitViewOpen);
        set({ splitViewOpen });
      },
      setReferencePath: (path) => {
        if (path !== null) get().openReference(path);
        else storeReferenceTabs(get().referenceTabs, null);
      },
      openReference: (path) => {
        const tabs = get().referenceTabs.includes(path) ? get().referenceTabs : [...get().referenceTabs, path];
        storeReferenceTabs(tabs.length > REFERENCE_TAB_LIMIT ? tabs.slice(tabs.length - REFERENCE_TAB_LIMIT) : tabs, path);
      },
      closeReference: (path) => {
        const { referenceTabs, referencePath } = get();
        const at = referenceTabs.indexOf(path);
        if (at < 0) return;
        const tabs = referenceTabs.filter((_, i) => i !== at);
        const active = referencePath === path ? (tabs[at] ?? tabs[at - 1] ?? null) : referencePath;
        storeReferenceTabs(tabs, active);
      },
      setReferenceTabs: (tabs, active) =>
        storeReferenceTabs(tabs, active !== null && tabs.includes(active) ? active : (tabs[0] ?? null)),
      markDocSaved: () => set({ docSavedAt: Date.now() }),
      setFindOpen: (open) => set(open ? { findOpen: true } : { findOpen: false, findResult: { positions: [], current: -1 } }),
      setSidePanelTab: (sidePanelTab) => {
        writePref(PrefKeys.sidePanelTab, sidePanelTab);
        set({ sidePanelTab });
      },
      setVaultSettings: (view) =>
        set(view !== null ? { vaultSettings: view, attachmentFolder: view.settings.attachmentFolder } : { vaultSettings: null }),
    };
    return { ...initialFields(), ...actions };
  });

  return {
    ...store,
    setSidePanelHooks: (hooks) => {
      sidePanelHooks = hooks;
    },
  };
}

/** The page's store. */
export const appStore = createAppStore();

/** Puts the page's store back to a new page's fields (tests). */
export function resetAppStore(): void {
  appStore.setState(initialFields());
  appStore.setSidePanelHooks(null);
}

/** Reads the page's store; re-renders when the selected value is no longer identical. */
export function useAppStore<T>(selector: (state: AppState) => T): T {
  return useSyncExternalStore(
    appStore.subscribe,
    () => selector(appStore.getState()),
    () => selector(appStore.getState()),
  );
}

/**
 * Calls `onNewNote` whenever a document whose path differs from the one seen before
 * becomes the open document; a reloaded copy of the same note does not count.
 */
export function watchOpenedDocuments(store: Store<AppState>, onNewNote: (doc: OpenedDocument) => void): () => void {
  let seen: OpenedDocument | null = store.getState().doc;
  return store.subscribe((state) => {
    if (state.doc === seen) return;
    const previous = seen;
    seen = state.doc;
    if (state.doc !== null && state.doc.path !== previous?.path) onNewNote(state.doc);
  });
}

/** Whether two listings hold the same notes in the same order (times aside). */
export function sameNotePaths(a: readonly FileEntry[], b: readonly FileEntry[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i]!.path !== b[i]!.path) return false;
  return true;
}
