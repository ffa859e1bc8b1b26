import { Text } from '@codemirror/state';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PIECES_FROM_CHARS, TextPieces } from './bridge';
import { CoreApi } from './core';
import { setActiveEditor } from './editorBridge';
import {
  BACKLINKS_DELAY_MS,
  OUTGOING_DELAY_MS,
  backlinkSubject,
  openLinkedNote,
  otherNotesChanged,
  refreshBacklinks,
  refreshOutgoing,
  watchLinkLists,
} from './linkLists';
import { appStore, type AppState } from './store';
import { doc, fakeEditor, freshPage, listing } from './testing/core';
import type { Backlink, FileEntry } from './types';

const s = () => appStore.getState();
const backlink = (path: string): Backlink => ({ path, links: 1, lines: [] });

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'b.md', 'c.md']));
  s().setDoc(doc('a.md', '[[b]]'));
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__mirefolioWindow;
});

describe('the subject of the links tab', () => {
  const base: Pick<AppState, 'doc' | 'referencePath' | 'splitViewOpen' | 'focusMode' | 'linksSplit' | 'backlinkSource'> = {
    doc: doc('a.md'),
    referencePath: 'b.md',
    splitViewOpen: true,
    focusMode: false,
    linksSplit: false,
    backlinkSource: 'reference',
  };
  it.each<[string, Partial<typeof base>, string | null]>([
    ['the reference note chosen beside the editor', {}, 'b.md'],
    ['the open note chosen', { backlinkSource: 'doc' }, 'a.md'],
    ['the reference view hidden', { splitViewOpen: false }, 'a.md'],
    ['focus mode', { focusMode: true }, 'a.md'],
    ['the reference view on top (both panes shown)', { linksSplit: true }, 'a.md'],
    ['no reference note', { referencePath: null }, 'a.md'],
    ['no note open', { doc: null, backlinkSource: 'doc' }, null],
  ])('with %s is %j', (_name, change, expected) => {
    expect(backlinkSubject({ ...base, ...change })).toBe(expected);
  });
});

describe('refreshing the lists', () => {
  it('keeps only the answer of the latest request for the same subject', async () => {
    const answers: ((items: Backlink[]) => void)[] = [];
    vi.spyOn(CoreApi, 'backlinks').mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
    const first = refreshBacklinks();
    const second = refreshBacklinks();
    answers[1]!([backlink('c.md')]);
    await second;
    answers[0]!([backlink('b.md')]);
    await first;
    expect(s().backlinks).toEqual({ path: 'a.md', items: [backlink('c.md')] });
  });

  it('clears another note’s list first, drops an answer for a subject left meanwhile, and keeps the list on failure', async () => {
    s().setBacklinks({ path: 'z.md', items: [backlink('b.md')] });
    let answer: (items: Backlink[]) => void = () => undefined;
    vi.spyOn(CoreApi, 'backlinks').mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const pending = refreshBacklinks();
    expect(s().backlinks).toBeNull();
    s().setDoc(doc('b.md'));
    answer([backlink('c.md')]);
    await pending;
    expect(s().backlinks).toBeNull();

    s().setBacklinks({ path: 'b.md', items: [backlink('a.md')] });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(CoreApi, 'backlinks').mockRejectedValueOnce(new Error('색인 없음'));
    await refreshBacklinks();
    expect(s().backlinks).toEqual({ path: 'b.md', items: [backlink('a.md')] });
    expect(error).toHaveBeenCalledWith('백링크를 세지 못했다', expect.any(Error));
  });

  it('has no backlinks in a file window or without a note', async () => {
    const ask = vi.spyOn(CoreApi, 'backlinks').mockResolvedValue([]);
    s().setBacklinks({ path: 'a.md', items: [] });
    window.__mirefolioWindow = { label: 'file-1' };
    await refreshBacklinks();
    expect(s().backlinks).toBeNull();
    delete window.__mirefolioWindow;
    s().setDoc(null);
    await refreshBacklinks();
    expect(ask).not.toHaveBeenCalled();
  });

  it('asks outgoing links only while the links tab shows, from the editor’s text or the reference note’s file', async () => {
    fakeEditor('[[b]] 편집 중');
    const outgoing = vi.spyOn(CoreApi, 'outgoingLinks').mockResolvedValue([]);
    const snapshot = vi.spyOn(CoreApi, 'readDocumentSnapshot').mockResolvedValue(doc('b.md', '[[c]]'));
    await refreshOutgoing();
    s().setSidePanelOpen(true);
    s().setSidePanelTab('outline');
    await refreshOutgoing();
    expect(outgoing).not.toHaveBeenCalled();
    s().setSidePanelTab('backlinks');
    await refreshOutgoing();
    expect(outgoing).toHaveBeenLastCalledWith('[[b]] 편집 중', 'a.md');
    expect(s().outgoing).toEqual({ path: 'a.md', items: [] });
    s().openReference('b.md');
    s().setSplitViewOpen(true);
    s().setBacklinkSource('reference');
    const pending = refreshOutgoing();
    expect(s().outgoing).toBeNull();
    await pending;
    expect(snapshot).toHaveBeenCalledWith('b.md');
    expect(outgoing).toHaveBeenLastCalledWith('[[c]]', 'b.md');
    expect(s().outgoing).toEqual({ path: 'b.md', items: [] });
  });

  it('sends a long open note in pieces', async () => {
    const lines = ['[[b]] 긴 노트', '나'.repeat(PIECES_FROM_CHARS), '[[c]] 끝'];
    setActiveEditor({ state: { doc: Text.of(lines) }, composing: false });
    const outgoing = vi.spyOn(CoreApi, 'outgoingLinks').mockResolvedValue([]);
    s().setSidePanelOpen(true);
    s().setSidePanelTab('backlinks');
    await refreshOutgoing();
    const [text, from] = outgoing.mock.calls[0]!;
    expect(text).toBeInstanceOf(TextPieces);
    expect([...(text as TextPieces).pieces()].join('')).toBe(lines.join('\n'));
    expect(from).toBe('a.md');
  });
});

describe('opening a linked note', () => {
  it('in the editor goes back to the open note’s links; for reference, shows that note’s links at the heading', async () => {
    vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path));
    vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
    fakeEditor('[[b]]');
    await openLinkedNote('b.md', 'reference', '절');
    expect([s().referencePath, s().splitViewOpen, s().backlinkSource]).toEqual(['b.md', true, 'reference']);
    expect(s().referenceHeading).toEqual({ path: 'b.md', heading: '절' });
    await openLinkedNote('c.md', 'reference');
    expect(s().referenceHeading).toBeNull();
    await openLinkedNote('c.md', 'doc');
    expect([s().doc?.path, s().backlinkSource]).toEqual(['c.md', 'doc']);
  });
});

describe('which listing changes count', () => {
  const entries = (...items: [string, number][]): FileEntry[] =>
    items.map(([path, modifiedMs]) => ({ path, modifiedMs, createdMs: 1 }));
  it.each<[string, FileEntry[], FileEntry[], boolean]>([
    ['the same notes', entries(['a.md', 1], ['b.md', 1]), entries(['a.md', 1], ['b.md', 1]), false],
    ['only the subject saved', entries(['a.md', 1], ['b.md', 1]), entries(['a.md', 2], ['b.md', 1]), false],
    ['another note saved', entries(['a.md', 1], ['b.md', 1]), entries(['a.md', 1], ['b.md', 2]), true],
    ['a note added', entries(['a.md', 1]), entries(['a.md', 1], ['b.md', 1]), true],
    ['a note removed', entries(['a.md', 1], ['b.md', 1]), entries(['a.md', 1]), true],
    ['the subject itself created', entries(['b.md', 1]), entries(['a.md', 1], ['b.md', 1]), false],
    ['a note renamed', entries(['a.md', 1], ['b.md', 1]), entries(['a.md', 1], ['c.md', 1]), true],
  ])('%s: %s', (_name, before, after, changed) => {
    expect(otherNotesChanged(before, after, 'a.md')).toBe(changed);
  });
});

describe('the lists’ timers', () => {
  it('follow the subject, other notes and the open note’s text after their delays', () => {
    vi.useFakeTimers();
    const backlinks = vi.spyOn(CoreApi, 'backlinks').mockResolvedValue([]);
    const outgoing = vi.spyOn(CoreApi, 'outgoingLinks').mockResolvedValue([]);
    fakeEditor('');
    s().setSidePanelOpen(true);
    const stop = watchLinkLists();
    vi.advanceTimersByTime(BACKLINKS_DELAY_MS);
    expect(backlinks).toHaveBeenCalledTimes(1);
    expect(outgoing).toHaveBeenCalledTimes(0);
    vi.advanceTimersByTime(OUTGOING_DELAY_MS - BACKLINKS_DELAY_MS);
    expect(outgoing).toHaveBeenCalledTimes(1);

    // The open note's own save touches only it: its outgoing links, not its backlinks.
    s().touchFile('a.md', 5);
    vi.advanceTimersByTime(OUTGOING_DELAY_MS);
    expect([backlinks.mock.calls.length, outgoing.mock.calls.length]).toEqual([1, 2]);
    // Typing changes the statistics; each change restarts the delay.
    s().setTextStats({ doc: { chars: 1, charsNoSpace: 1, words: 1 }, selection: null });
    vi.advanceTimersByTime(OUTGOING_DELAY_MS - 1);
    s().setTextStats({ doc: { chars: 2, charsNoSpace: 2, words: 1 }, selection: null });
    vi.advanceTimersByTime(OUTGOING_DELAY_MS);
    expect(outgoing).toHaveBeenCalledTimes(3);
    s().touchFile('b.md', 5);
    vi.advanceTimersByTime(OUTGOING_DELAY_MS);
    expect([backlinks.mock.calls.length, outgoing.mock.calls.length]).toEqual([2, 4]);
    s().setDoc(doc('b.md'));
    vi.advanceTimersByTime(OUTGOING_DELAY_MS);
    expect(backlinks).toHaveBeenLastCalledWith('b.md');
    stop();
    s().setDoc(doc('c.md'));
    vi.advanceTimersByTime(OUTGOING_DELAY_MS);
    expect(backlinks).toHaveBeenCalledTimes(3);
  });
});
