import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { host } from './host';
import { PrefKeys, readPref, writePref } from './preferences';
import { appStore, createAppStore, createStore, useAppStore, watchOpenedDocuments, type AppState } from './store';
import { doc, freshPage, listing } from './testing/core';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  freshPage();
  vi.spyOn(host, 'setTheme').mockResolvedValue(null);
});

afterEach(() => {
  document.documentElement.removeAttribute('style');
});

const s = () => appStore.getState();

describe('the store mechanism', () => {
  it('merges shallowly, tells subscribers in order, and ignores an update that returns the state', () => {
    const store = createStore<{ a: number; b: { n: number }; bump(): void }>((set) => ({
      a: 1,
      b: { n: 1 },
      bump: () => set((state) => ({ a: state.a + 1 })),
    }));
    const seen: string[] = [];
    store.subscribe((next, previous) => seen.push(`first ${previous.a}->${next.a}`));
    const stop = store.subscribe((next) => seen.push(`second ${next.a}`));
    const b = store.getState().b;
    store.getState().bump();
    expect(store.getState().b).toBe(b);
    store.setState((state) => state);
    stop();
    store.setState({ a: 7 });
    expect(seen).toEqual(['first 1->2', 'second 2', 'first 2->7']);
  });

  it('re-renders a component only when its selected value changes', () => {
    const renders: string[] = [];
    function Probe() {
      const root = useAppStore((state) => state.root);
      renders.push(String(root));
      return null;
    }
    const host = document.createElement('div');
    const reactRoot = createRoot(host);
    act(() => reactRoot.render(createElement(Probe)));
    act(() => s().setSearchOpen(true));
    act(() => s().setVault('/v', listing()));
    act(() => reactRoot.unmount());
    expect(renders).toEqual(['null', '/v']);
  });
});

describe('initial fields from local storage', () => {
  it('starts from the defaults', () => {
    const state = createAppStore().getState();
    expect(state).toMatchObject({
      explorerOpen: true,
      sidePanelOpen: false,
      splitViewOpen: false,
      theme: 'light',
      editorMode: 'editing',
      bodyFontSize: 17.5,
      sidePanelTab: 'backlinks',
      referenceTabs: [],
      referencePath: null,
      navigationIndex: -1,
      saveState: 'idle',
    });
  });

  it.each<[string | null, boolean]>([
    [null, true],
    ['1', true],
    ['0', false],
    ['yes', false],
  ])('explorerOpen with %j stored is %s', (stored, open) => {
    if (stored !== null) writePref(PrefKeys.explorerOpen, stored);
    expect(createAppStore().getState().explorerOpen).toBe(open);
  });

  it('takes the reference tabs of the last vault', () => {
    writePref(PrefKeys.lastVault, '/v');
    writePref('mirefolio.referenceTabs:/v', JSON.stringify({ tabs: ['a.md', 'b.md'], active: 'b.md' }));
    expect(createAppStore().getState()).toMatchObject({ referenceTabs: ['a.md', 'b.md'], referencePath: 'b.md' });
  });
});

describe('vault and document actions', () => {
  it('opening a vault replaces the listing, document, problem and history but keeps tabs and recent', () => {
    s().setReferenceTabs(['r.md'], 'r.md');
    s().setRecent(['x.md']);
    s().setDoc(doc('x.md'));
    s().setProblem({ kind: 'locked' });
    s().recordNavigation('x.md');
    s().setVault('/v', listing(['a.md'], { orphaned: ['.a.md.mirefolio-tmp'] }));
    expect(s()).toMatchObject({
      root: '/v',
      doc: null,
      problem: null,
      navigationHistory: [],
      navigationIndex: -1,
      orphaned: ['.a.md.mirefolio-tmp'],
      recent: ['x.md'],
      referenceTabs: ['r.md'],
    });
  });

  it('leaving a vault drops every vault value and remembers the missing one', () => {
    s().setVault('/v', listing(['a.md']));
    s().setRecent(['a.md']);
    s().openReference('a.md');
    s().setCloseBlocked(true);
    s().setSearchOpen(true);
    s().leaveVault('/v');
    expect(s()).toMatchObject({
      root: null,
      missingVault: '/v',
      files: [],
      recent: [],
      referenceTabs: [],
      referencePath: null,
      closeBlocked: false,
      searchOpen: false,
    });
  });

  it('a new listing keeps recent notes that still exist and leaves favorites alone', () => {
    const favorite = { id: 'F', path: 'gone.md', kind: 'note' as const, exists: true };
    s().setVault('/v', listing(['a.md', 'gone.md'], { favorites: [favorite] }));
    s().setRecent(['gone.md', 'a.md']);
    s().setListing(listing(['a.md'], { orphaned: ['x'] }));
    expect(s().recent).toEqual(['a.md']);
    expect(s().favorites).toEqual([favorite]);
    expect(s().orphaned).toEqual([]);
  });

  it('a listing that repeats the one before keeps its values; a changed note time is the one new entry', () => {
    s().setVault('/v', listing(['a.md', 'b.md'], { folders: ['d'], attachments: ['d/p.png'] }));
    const before = s();
    s().setListing(listing(['a.md', 'b.md'], { folders: ['d'], attachments: ['d/p.png'] }));
    expect([s().files, s().folders, s().attachments]).toEqual([before.files, before.folders, before.attachments]);
    expect(s().files).toBe(before.files);
    expect(s().folders).toBe(before.folders);
    expect(s().attachments).toBe(before.attachments);
    const touched = listing(['a.md', 'b.md'], { folders: ['d', 'e'] });
    touched.files[1] = { path: 'b.md', modifiedMs: 9, createdMs: 1 };
    s().setListing(touched);
    expect(s().files).not.toBe(before.files);
    expect(s().files[0]).toBe(before.files[0]);
    expect(s().files[1]).toEqual({ path: 'b.md', modifiedMs: 9, createdMs: 1 });
    expect([s().folders, s().attachments]).toEqual([['d', 'e'], []]);
  });

  it('the same listing and favorites again change nothing and notify nobody', () => {
    const favorites = [{ id: 'F', path: 'a.md', kind: 'note' as const, exists: true }];
    const shown = listing(['a.md', 'b.md'], { folders: ['d'], favorites });
    s().setVault('/v', shown);
    s().setRecent(['b.md']);
    const listener = vi.fn();
    const stop = appStore.subscribe(listener);
    s().setListing(shown);
    s().setListing(listing(['a.md', 'b.md'], { folders: ['d'] }));
    s().setFavorites(favorites);
    stop();
    expect(listener).not.toHaveBeenCalled();
    expect(s().recent).toEqual(['b.md']);
  });

  it('a new document resets the save state, the problem and the note’s panels', () => {
    s().setSaveState('saved');
    s().setProblem({ kind: 'notice', message: 'x' });
    s().setTocHeadings([{ level: 1, title: 't', position: 0 }]);
    s().setActiveAnnotation('A');
    s().setDoc(doc('b.md'));
    expect(s()).toMatchObject({ saveState: 'idle', problem: null, tocHeadings: [], activeAnnotation: null });
  });

  it('touchFile stamps only the named entry', () => {
    s().setVault('/v', listing(['a.md', 'b.md']));
    s().touchFile('b.md', 99);
    expect(s().files.map((file) => file.modifiedMs)).toEqual([1, 99]);
  });
});

describe('navigation history', () => {
  it('records a note once, drops forward entries, and keeps at most 100', () => {
    s().recordNavigation('a');
    s().recordNavigation('a');
    s().recordNavigation('b');
    s().recordNavigation('c');
    s().setNavigationIndex(0);
    s().recordNavigation('d');
    expect(s().navigationHistory).toEqual(['a', 'd']);
    for (let i = 0; i < 101; i += 1) s().recordNavigation(`n${i}`);
    expect(s().navigationHistory).toHaveLength(100);
    expect(s().navigationIndex).toBe(99);
    expect(s().navigationHistory[99]).toBe('n100');
  });

  it('rewrites a moved folder in the history', () => {
    for (const path of ['A/x.md', 'A/B/y.md', 'AB/z.md', 'A']) s().recordNavigation(path);
    s().replaceNavigationPath('A', 'C');
    expect(s().navigationHistory).toEqual(['C/x.md', 'C/B/y.md', 'AB/z.md', 'C']);
  });
});

describe('reference tabs', () => {
  beforeEach(() => s().setVault('/v', listing()));

  it.each<[string, string | null]>([
    ['b', 'c'],
    ['c', 'b'],
  ])('closing the active tab %s of [a, b, c] makes %s active', (active, next) => {
    s().setReferenceTabs(['a', 'b', 'c'], active);
    s().closeReference(active);
    expect(s().referencePath).toBe(next);
  });

  it('closing the only tab leaves none; closing an inactive tab keeps the active one', () => {
    s().setReferenceTabs(['a', 'b'], 'b');
    s().closeReference('a');
    expect(s()).toMatchObject({ referenceTabs: ['b'], referencePath: 'b' });
    s().closeReference('b');
    expect(s()).toMatchObject({ referenceTabs: [], referencePath: null });
    s().closeReference('zzz');
    expect(s().referenceTabs).toEqual([]);
  });

  it('keeps the last 12 tabs and stores them for the vault', () => {
    writePref('mirefolio.referencePath:/v', 'old.md');
    for (let i = 1; i <= 13; i += 1) s().openReference(`n${i}.md`);
    expect(s().referenceTabs).toHaveLength(12);
    expect(s().referenceTabs[0]).toBe('n2.md');
    expect(JSON.parse(readPref('mirefolio.referenceTabs:/v') ?? 'null')).toEqual({
      tabs: s().referenceTabs,
      active: 'n13.md',
    });
    expect(readPref('mirefolio.referencePath:/v')).toBeNull();
    s().setReferencePath(null);
    expect(JSON.parse(readPref('mirefolio.referenceTabs:/v') ?? 'null').active).toBeNull();
  });

  it('stores nothing without a vault', () => {
    s().leaveVault(null);
    s().openReference('a.md');
    expect(Object.keys(localStorage).filter((key) => key.startsWith('mirefolio.referenceTabs'))).toEqual([]);
  });
});

describe('preference setters', () => {
  it.each<[keyof AppState & `setBody${string}`, number, number, string]>([
    ['setBodyFontSize', 17.3, 17.5, '--mf-body-size'],
    ['setBodyFontSize', 17.25, 17.5, '--mf-body-size'],
    ['setBodyFontSize', 30, 24, '--mf-body-size'],
    ['setBodyMaxWidth', 781, 800, '--mf-body-max-width'],
    ['setBodyMaxWidth', 780, 800, '--mf-body-max-width'],
    ['setBodyMaxWidth', 100, 520, '--mf-body-max-width'],
    ['setBodyPadding', 3, 16, '--mf-body-padding'],
    ['setBodyPadding', 44, 48, '--mf-body-padding'],
  ])('%s(%d) gives %d', (action, value, result, property) => {
    (s()[action] as (v: number) => void)(value);
    const field = action === 'setBodyFontSize' ? 'bodyFontSize' : action === 'setBodyMaxWidth' ? 'bodyMaxWidth' : 'bodyPadding';
    expect(s()[field]).toBe(result);
    expect(document.documentElement.style.getPropertyValue(property)).toBe(`${result}px`);
    expect(readPref(`mirefolio.${field}`)).toBe(String(result));
  });

  it('stores the switches it flips', () => {
    s().toggleExplorer();
    s().toggleFocusMode();
    s().setTypewriter(true);
    s().setSplitViewOpen(true);
    s().setSidePanelTab('outline');
    expect([
      readPref(PrefKeys.explorerOpen),
      readPref(PrefKeys.focusMode),
      readPref(PrefKeys.typewriter),
      readPref(PrefKeys.splitViewOpen),
      readPref(PrefKeys.sidePanelTab),
    ]).toEqual(['0', '1', '1', '1', 'outline']);
  });

  it('writes the editor mode with the older reading flag, and plain toggles to reading', () => {
    s().setEditorMode('plain');
    expect([readPref(PrefKeys.editorMode), readPref(PrefKeys.readingMode)]).toEqual(['plain', '0']);
    s().toggleReadEdit();
    expect(s().editorMode).toBe('reading');
    expect(readPref(PrefKeys.readingMode)).toBe('1');
    s().toggleReadEdit();
    expect(s().editorMode).toBe('editing');
  });

  it('stores a theme chosen here, but not one that came from storage', () => {
    s().setTheme('dark');
    expect(readPref(PrefKeys.theme)).toBe('dark');
    expect(document.documentElement.dataset.theme).toBe('dark');
    localStorage.clear();
    s().setTheme('light', true);
    expect(s().theme).toBe('light');
    expect(readPref(PrefKeys.theme)).toBeNull();
  });

  it('closing the find bar resets its result; quick open remembers the reference only while open', () => {
    s().setFindOpen(true);
    s().setFindResult({ positions: [3], current: 0 });
    s().setFindOpen(false);
    expect(s().findResult).toEqual({ positions: [], current: -1 });
    s().setQuickOpen(true, true);
    expect(s().quickOpenReference).toBe(true);
    s().setQuickOpen(false, true);
    expect(s().quickOpenReference).toBe(false);
  });

  it('settings set the attachment folder', () => {
    const view = {
      source: 'mirefolio' as const,
      settings: { attachmentFolder: '첨부', newNote: { kind: 'root' as const }, templateFolder: null, trash: 'vault' as const },
      spaces: { slipBoxFolder: null, inboxFolder: null, quickMemoFolder: null },
      savedCopy: null,
      base: null,
    };
    s().setVaultSettings(view);
    expect(s().attachmentFolder).toBe('첨부');
    s().setVaultSettings(null);
    expect(s().attachmentFolder).toBe('첨부');
  });
});

describe('side panel with the window hooks', () => {
  it('commits at once without hooks', () => {
    s().setSidePanelOpen(true);
    expect(s().sidePanelOpen).toBe(true);
    expect(readPref(PrefKeys.sidePanelOpen)).toBe('1');
  });

  it('lets the hook commit, and drops a toggle while the window is still widening', async () => {
    let finish: () => void = () => undefined;
    const open = vi.fn((commit: () => void) => {
      commit();
      return new Promise<void>((resolve) => (finish = resolve));
    });
    const close = vi.fn((commit: () => void) => {
      commit();
      return Promise.resolve();
    });
    appStore.setSidePanelHooks({ open, close });
    s().setSidePanelOpen(true);
    expect(s().sidePanelOpen).toBe(true);
    s().setSidePanelOpen(false);
    expect(close).not.toHaveBeenCalled();
    expect(s().sidePanelOpen).toBe(true);
    finish();
    await Promise.resolve();
    await Promise.resolve();
    await Promise.resolve();
    s().setSidePanelOpen(false);
    expect(close).toHaveBeenCalledTimes(1);
    expect(s().sidePanelOpen).toBe(false);
  });

  it('frees the flag when a hook fails', async () => {
    appStore.setSidePanelHooks({ open: () => Promise.reject(new Error('x')), close: () => Promise.resolve() });
    s().setSidePanelOpen(true);
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
    appStore.setSidePanelHooks(null);
    s().setSidePanelOpen(true);
    expect(s().sidePanelOpen).toBe(true);
  });
});

describe('the subscription for newly opened notes', () => {
  it('asks once per new path, not for a reloaded copy of the same note', () => {
    const asked: string[] = [];
    const stop = watchOpenedDocuments(appStore, (opened) => asked.push(opened.path));
    s().setDoc(doc('a.md'));
    s().setDoc(doc('a.md', 'reloaded'));
    s().setSaveState('editing');
    s().setDoc(doc('b.md'));
    s().setDoc(null);
    s().setDoc(doc('b.md'));
    stop();
    s().setDoc(doc('c.md'));
    expect(asked).toEqual(['a.md', 'b.md', 'b.md']);
  });
});
