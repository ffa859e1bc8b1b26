import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CompletionContext, type Completion } from '@codemirror/autocomplete';
import { undoDepth } from '@codemirror/commands';
import { EditorView } from '@codemirror/view';
import { CoreApi } from '../app/core';
import { editorText } from '../app/editorBridge';
import { openNote, setPendingSelection } from '../app/navigation';
import { appStore } from '../app/store';
import { doc, flush, freshPage, listing, settingsView } from '../app/testing/core';
import type { SaveOutcome } from '../app/types';
import { CREATE_NOTE_LABEL, wikilinkCompletionSource } from './completion/wikilinkCompletion';
import { createWikilinkFacet, wikilinkCandidatesFacet, livePreviewOptions } from './facets';
import { attachEditor, EMPTY_NOTE_HINT } from './hosting';
import { destroyViews, typeText } from './testing';

const s = () => appStore.getState();

// jsdom lays nothing out; scrolling the cursor into view asks where it is.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

/** A core with files on a disk and one open document per window. */
let cores: { pendingOpen: ReturnType<typeof deferred<void>> | null }[] = [];

function fakeCore(files: Record<string, string>) {
  const disk = new Map(Object.entries(files));
  const core = {
    disk,
    session: null as string | null,
    saves: [] as { path: string | null; text: string; explicit: boolean }[],
    pendingOpen: null as ReturnType<typeof deferred<void>> | null,
  };
  cores.push(core);
  vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => {
    if (core.pendingOpen) await core.pendingOpen.promise;
    core.session = path;
    return doc(path, disk.get(path) ?? '');
  });
  vi.spyOn(CoreApi, 'save').mockImplementation(async (sent, explicit) => {
    const text = typeof sent === 'string' ? sent : [...sent.pieces()].join('');
    core.saves.push({ path: core.session, text, explicit });
    if (core.session !== null) disk.set(core.session, text);
    return { kind: 'saved', point: false } satisfies SaveOutcome;
  });
  return core;
}

let detach: (() => void) | null = null;
let hosted: EditorView | null = null;

function hostedView(fileWindow = false): EditorView {
  const parent = document.createElement('div');
  document.body.append(parent);
  const view = new EditorView({ parent });
  detach = attachEditor(view, fileWindow);
  hosted = view;
  return view;
}

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'b.md', 'folder/c.md']));
});

afterEach(() => {
  // A failed test must not leave the document queue waiting.
  for (const core of cores) core.pendingOpen?.resolve();
  cores = [];
  detach?.();
  detach = null;
  // A view left alive keeps its autosave timer, which would save into the next test's note.
  hosted?.destroy();
  hosted = null;
  destroyViews();
  vi.useRealTimers();
});

describe('a queued save and a note switch', () => {
  it('a save queued behind the switch sends nothing: A keeps its text, B stays untouched', async () => {
    vi.useFakeTimers();
    const core = fakeCore({ 'a.md': 'A', 'b.md': 'B' });
    const view = hostedView();
    await openNote('a.md');
    expect(editorText()).toBe('A');

    view.dispatch({ selection: { anchor: 1 } });
    typeText(view, ' 추가한 글');
    core.pendingOpen = deferred<void>();
    const switching = openNote('b.md');
    await flush();
    // The save before leaving went to A; the open of B is still on its way.
    expect(core.saves).toEqual([{ path: 'a.md', text: 'A 추가한 글', explicit: false }]);

    // The autosave comes due now and queues behind the switch.
    vi.advanceTimersByTime(1000);
    core.pendingOpen.resolve();
    await switching;
    await flush();

    expect(core.saves).toHaveLength(1);
    expect(core.disk.get('a.md')).toBe('A 추가한 글');
    expect(core.disk.get('b.md')).toBe('B');
    expect(editorText()).toBe('B');
  });

  it('replaces the editor state inside the store change that brings the note', async () => {
    fakeCore({ 'a.md': 'A', 'b.md': 'B' });
    hostedView();
    await openNote('a.md');
    const seen: (string | null)[] = [];
    const stop = appStore.subscribe((state, previous) => {
      if (state.doc !== previous.doc) seen.push(editorText());
    });
    // Subscribed after the host: the host's own subscription ran first.
    await openNote('b.md');
    stop();
    expect(seen).toEqual(['B']);
  });

  it('saves what is typed into the new note to that note', async () => {
    vi.useFakeTimers();
    const core = fakeCore({ 'a.md': 'A', 'b.md': 'B' });
    const view = hostedView();
    await openNote('a.md');
    await openNote('b.md');
    view.dispatch({ selection: { anchor: 1 } });
    typeText(view, '!');
    vi.advanceTimersByTime(1000);
    await flush();
    expect(core.saves.at(-1)).toEqual({ path: 'b.md', text: 'B!', explicit: false });
    expect(core.disk.get('a.md')).toBe('A');
  });
});

describe('the editor host', () => {
  it('gives every document a fresh state: its text, no undo history, the cursor at the start', async () => {
    fakeCore({ 'a.md': 'first', 'b.md': 'second' });
    const view = hostedView();
    expect(view.state.doc.toString()).toBe('');
    expect(view.state.readOnly).toBe(true);
    await openNote('a.md');
    typeText(view, ' more');
    expect(undoDepth(view.state)).toBe(1);
    await openNote('b.md');
    expect(view.state.doc.toString()).toBe('second');
    expect(undoDepth(view.state)).toBe(0);
    expect(view.state.selection.main.head).toBe(0);
  });

  it('marks the save state "editing" once while typing, and Ctrl+S saves explicitly', async () => {
    const core = fakeCore({ 'a.md': 'A' });
    const view = hostedView();
    await openNote('a.md');
    view.dispatch({ selection: { anchor: 1 } });
    const setSaveState = vi.spyOn(s(), 'setSaveState');
    typeText(view, '1');
    typeText(view, '2');
    typeText(view, '3');
    expect(setSaveState.mock.calls).toEqual([['editing']]);
    expect(s().saveState).toBe('editing');

    view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }));
    await flush();
    expect(core.saves).toEqual([{ path: 'a.md', text: 'A123', explicit: true }]);
    expect(s().saveState).toBe('saved');
  });

  it('a read-only note cannot be edited and offers no empty hint', () => {
    hostedView();
    s().setDoc(doc('a.md', '', 'notUtf8'));
    const view = (document.querySelector('.cm-editor') as HTMLElement | null) !== null;
    expect(view).toBe(true);
    const editor = EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!;
    expect(editor.state.readOnly).toBe(true);
    expect(editor.dom.querySelector('.cm-placeholder')).toBeNull();

    s().setDoc(doc('b.md', ''));
    expect(editor.state.readOnly).toBe(false);
    expect(editor.dom.querySelector('.cm-placeholder')?.textContent).toBe(EMPTY_NOTE_HINT);
  });

  it('follows the editor mode and the listing without a new state', async () => {
    fakeCore({ 'a.md': 'A' });
    const view = hostedView();
    await openNote('a.md');
    view.dispatch({ selection: { anchor: 1 } });
    typeText(view, 'b');
    s().setEditorMode('reading');
    expect(view.state.readOnly).toBe(true);
    expect(view.dom.classList.contains('mf-reading')).toBe(true);
    expect(undoDepth(view.state)).toBe(1);
    s().setEditorMode('plain');
    expect(view.state.readOnly).toBe(false);
    expect(view.dom.classList.contains('mf-plain')).toBe(true);

    expect(view.state.facet(wikilinkCandidatesFacet)).toEqual(['a', 'b', 'c']);
    s().setListing(listing(['a.md', 'd.md']));
    expect(view.state.facet(wikilinkCandidatesFacet)).toEqual(['a', 'd']);
    expect(view.state.doc.toString()).toBe('Ab');
    // A save changes only the note's time: the editor is not reconfigured for it.
    const dispatch = vi.spyOn(view, 'dispatch');
    s().touchFile('a.md', 5);
    expect(dispatch).not.toHaveBeenCalled();
    s().setListing(listing(['d.md', 'a.md']));
    expect(view.state.facet(wikilinkCandidatesFacet)).toEqual(['d', 'a']);
  });

  it('follows typewriter mode without a new state, and centres the cursor when it is switched on while writing', async () => {
    fakeCore({ 'a.md': 'A' });
    const view = hostedView();
    await openNote('a.md');
    typeText(view, 'b');
    const centred: unknown[] = [];
    const dispatch = vi.spyOn(view, 'dispatch');
    s().setTypewriter(true);
    expect(view.dom.classList.contains('mf-typewriter')).toBe(true);
    view.focus();
    vi.spyOn(view, 'hasFocus', 'get').mockReturnValue(true);
    s().setTypewriter(false);
    expect(view.dom.classList.contains('mf-typewriter')).toBe(false);
    s().setTypewriter(true);
    for (const [spec] of dispatch.mock.calls) {
      const effects = (spec as unknown as { effects?: { value: unknown }[] }).effects ?? [];
      for (const effect of effects) if ((effect.value as { y?: string })?.y === 'center') centred.push(effect.value);
    }
    expect(centred).toHaveLength(1);
    expect(undoDepth(view.state)).toBe(1);
    expect(view.state.doc.toString()).toBe('bA');
  });

  it('in a file window: no completion titles, no image resolution', () => {
    const view = hostedView(true);
    s().setDoc(doc('a.md', 'x'));
    expect(view.state.facet(wikilinkCandidatesFacet)).toEqual([]);
    expect(view.state.facet(livePreviewOptions)).toEqual({});
    expect(view.dom.querySelector('.cm-placeholder')).toBeNull();
  });

  it('restores the selection handed over by a reload in place', () => {
    const view = hostedView();
    s().setDoc(doc('a.md', 'hello world'));
    setPendingSelection({ top: 0, anchor: 6, head: 99, focused: false });
    s().setDoc(doc('a.md', 'hello world, again'));
    expect(view.state.selection.main).toMatchObject({ anchor: 6, head: 18 });
  });

  it('keeps searching the open query in a newly opened note', () => {
    hostedView();
    s().setFindOpen(true);
    s().setFindQuery('노트');
    s().setDoc(doc('a.md', '노트 하나, 노트 둘'));
    expect(s().findResult).toEqual({ positions: [0, 7], current: 0 });
    s().setFindOpen(false);
    s().setDoc(doc('b.md', '노트'));
    expect(s().findResult).toEqual({ positions: [], current: -1 });
  });

  it('detaching clears the active editor', () => {
    hostedView();
    expect(editorText()).toBe('');
    detach?.();
    detach = null;
    expect(editorText()).toBeNull();
  });
});


describe('links in the hosted editor', () => {
  it('a Ctrl-click on a wikilink opens its note', async () => {
    fakeCore({ 'a.md': '앞 [[b|비]] 뒤', 'b.md': 'B' });
    vi.spyOn(CoreApi, 'resolveLinkJump').mockResolvedValue({ path: 'b.md', heading: null });
    const view = hostedView();
    await openNote('a.md');
    const link = view.contentDOM.querySelector('.mf-wikilink')!;
    expect(link.textContent).toBe('비');
    link.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, ctrlKey: true }));
    await vi.waitFor(() => expect(s().doc?.path).toBe('b.md'));
    expect(CoreApi.resolveLinkJump).toHaveBeenCalledWith('b|비', 'a.md');
    expect(editorText()).toBe('B');
  });
});

/** Picks "새 노트 만들기" of the "[[" completion at the cursor. */
function pickCreate(view: EditorView): void {
  const result = wikilinkCompletionSource(new CompletionContext(view.state, view.state.selection.main.head, false))!;
  const option = result.options.find((o) => o.label === CREATE_NOTE_LABEL)!;
  const apply = option.apply as (view: EditorView, completion: Completion, from: number, to: number) => void;
  apply(view, option, result.from, result.to ?? view.state.selection.main.head);
}

describe('a note created from a "[[" link', () => {
  it('saves the link into the note, creates the named note in its folder and opens it to write in', async () => {
    const core = fakeCore({ 'folder/c.md': '앞' });
    const create = vi.spyOn(CoreApi, 'createDocument').mockImplementation(async (dir, name) => doc(`${dir}/${name}.md`));
    vi.spyOn(CoreApi, 'listFiles').mockResolvedValue(listing(['folder/c.md', 'folder/새 노트.md']));
    const view = hostedView();
    await openNote('folder/c.md');
    view.dispatch({ selection: { anchor: 1 } });
    typeText(view, ' [[새 노트');
    pickCreate(view);
    await vi.waitFor(() => expect(s().doc?.path).toBe('folder/새 노트.md'));

    expect(core.saves).toEqual([{ path: 'folder/c.md', text: '앞 [[새 노트]]', explicit: false }]);
    expect(create.mock.calls).toEqual([['folder', '새 노트']]);
    expect(editorText()).toBe('');
    expect(view.state.readOnly).toBe(false);
    await vi.waitFor(() => expect(view.state.facet(wikilinkCandidatesFacet)).toEqual(['c', '새 노트']));
    expect(s().problem).toBeNull();
  });

  it('goes to the folder the vault\'s new-note setting names', async () => {
    fakeCore({ 'a.md': '' });
    s().setVaultSettings(settingsView({ newNote: { kind: 'folder', folder: '받은 글' } }));
    const create = vi.spyOn(CoreApi, 'createDocument').mockImplementation(async (dir, name) => doc(`${dir}/${name}.md`));
    const view = hostedView();
    await openNote('a.md');
    view.state.facet(createWikilinkFacet)!('새 노트');
    await vi.waitFor(() => expect(s().doc?.path).toBe('받은 글/새 노트.md'));
    expect(create.mock.calls).toEqual([['받은 글', '새 노트']]);
  });

  it('a note that cannot be created leaves the link in place and shows why', async () => {
    const core = fakeCore({ 'a.md': '' });
    vi.spyOn(CoreApi, 'createDocument').mockRejectedValue('이미 같은 이름의 노트가 있습니다');
    const view = hostedView();
    await openNote('a.md');
    typeText(view, '[[b 2');
    pickCreate(view);
    await vi.waitFor(() => expect(s().problem).toEqual({ kind: 'failed', message: '이미 같은 이름의 노트가 있습니다' }));
    expect(s().doc?.path).toBe('a.md');
    expect(editorText()).toBe('[[b 2]]');
    expect(core.disk.get('a.md')).toBe('[[b 2]]');
  });

  it.each([
    ['in a file window', true, doc('a.md', '[[x')],
    ['in a read-only note', false, doc('a.md', '[[x', 'notUtf8')],
    ['without an open note', false, null],
  ])('offers no creating %s', (_name, fileWindow, opened) => {
    const view = hostedView(fileWindow);
    s().setDoc(opened);
    expect(view.state.facet(createWikilinkFacet)).toBeNull();
  });
});
