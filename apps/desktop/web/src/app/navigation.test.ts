import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from './core';
import { setActiveEditor } from './editorBridge';
import {
  IMAGE_CACHE_LIMIT,
  clearImageUrlCache,
  goBackForward,
  insertQuote,
  openFindBar,
  openNote,
  pruneReferenceTabs,
  pushRecent,
  renameInRecentAndTabs,
  resolveImageUrl,
} from './navigation';
import { appStore } from './store';
import { doc, fakeEditor, flush, freshPage, listing } from './testing/core';
import { HostedEditor } from '../editor/hostedEditor';
import { destroyViews, makeView } from '../editor/testing';

const s = () => appStore.getState();

beforeEach(() => {
  freshPage();
  clearImageUrlCache();
  s().setVault('/v', listing(['a.md', 'b.md', 'c.md', 'd/e.md']));
  vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path, `text of ${path}`));
  vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
});

afterEach(destroyViews);

describe('opening notes', () => {
  it('opens after saving the note being left, and records the trail', async () => {
    fakeEditor('typed');
    await openNote('a.md');
    await openNote('b.md');
    expect(CoreApi.save).toHaveBeenCalledWith('typed', false);
    expect(s().doc).toEqual(doc('b.md', 'text of b.md'));
    expect(s().navigationHistory).toEqual(['a.md', 'b.md']);
    expect(s().recent).toEqual(['b.md', 'a.md']);
    expect(localStorage.getItem('mirefolio.lastDoc:/v')).toBe('b.md');
    expect(JSON.parse(localStorage.getItem('mirefolio.recent:/v')!)).toEqual(['b.md', 'a.md']);
  });

  it('does nothing for the note already open', async () => {
    await openNote('a.md');
    const before = s().doc;
    await openNote('a.md');
    expect(s().doc).toBe(before);
    expect(CoreApi.openDocument).toHaveBeenCalledTimes(1);
  });

  it('back after three notes opens the second and keeps the third as the forward entry', async () => {
    fakeEditor('');
    for (const path of ['a.md', 'b.md', 'c.md']) await openNote(path);
    await goBackForward(-1);
    expect(s().doc?.path).toBe('b.md');
    expect(s().navigationHistory).toEqual(['a.md', 'b.md', 'c.md']);
    expect(s().navigationIndex).toBe(1);
    await goBackForward(1);
    expect(s().doc?.path).toBe('c.md');
    await goBackForward(1);
    expect(s().doc?.path).toBe('c.md');
  });

  it('refuses to leave a note in conflict, without saving, and the banner insists', async () => {
    fakeEditor('mine');
    await openNote('a.md');
    s().setProblem({ kind: 'conflict', deleted: false });
    vi.mocked(CoreApi.save).mockClear();
    await openNote('b.md');
    expect(s().doc?.path).toBe('a.md');
    expect(CoreApi.save).not.toHaveBeenCalled();
    expect(s().problem).toEqual({ kind: 'conflict', deleted: false, blocked: true });
  });

  it('a note that cannot be opened becomes a failure', async () => {
    vi.mocked(CoreApi.openDocument).mockRejectedValue('파일이 없다: gone.md');
    await openNote('gone.md');
    expect(s().problem).toEqual({ kind: 'failed', message: '문서를 열지 못했습니다: 파일이 없다: gone.md' });
  });
});

describe('the recent list and the reference tabs', () => {
  it('keeps eight recent notes, the latest first, each once', () => {
    for (let i = 0; i < 10; i += 1) pushRecent(`${i}.md`);
    pushRecent('5.md');
    expect(s().recent).toEqual(['5.md', '9.md', '8.md', '7.md', '6.md', '4.md', '3.md', '2.md']);
  });

  it('follows a moved folder in the recent list and the reference tabs, not a name that only begins alike', () => {
    s().setRecent(['d/e.md', 'dx/f.md', 'a.md']);
    s().setReferenceTabs(['d/e.md', 'a.md'], 'd/e.md');
    renameInRecentAndTabs('d', 'z/d');
    expect(s().recent).toEqual(['z/d/e.md', 'dx/f.md', 'a.md']);
    expect(s().referenceTabs).toEqual(['z/d/e.md', 'a.md']);
    expect(s().referencePath).toBe('z/d/e.md');
  });

  it('drops reference tabs whose note left the listing, keeping the active one when it stayed', () => {
    s().setReferenceTabs(['a.md', 'gone.md', 'b.md'], 'b.md');
    pruneReferenceTabs();
    expect(s().referenceTabs).toEqual(['a.md', 'b.md']);
    expect(s().referencePath).toBe('b.md');
    s().setReferenceTabs(['gone.md', 'a.md'], 'gone.md');
    pruneReferenceTabs();
    expect(s().referencePath).toBe('a.md');
  });
});

describe('image addresses', () => {
  it('share one request per note and target, and evict the least recently used', async () => {
    const resolve = vi.spyOn(CoreApi, 'resolveLocalImageAsset').mockImplementation(async (note, target) => `${note}:${target}`);
    const first = resolveImageUrl('a.md', '0.png');
    expect(resolveImageUrl('a.md', '0.png')).toBe(first);
    for (let i = 1; i < IMAGE_CACHE_LIMIT; i += 1) void resolveImageUrl('a.md', `${i}.png`);
    // 0.png is used again, so 1.png is now the least recently used.
    void resolveImageUrl('a.md', '0.png');
    void resolveImageUrl('a.md', 'new.png');
    expect(resolve).toHaveBeenCalledTimes(IMAGE_CACHE_LIMIT + 1);
    void resolveImageUrl('a.md', '0.png');
    expect(resolve).toHaveBeenCalledTimes(IMAGE_CACHE_LIMIT + 1);
    void resolveImageUrl('a.md', '1.png');
    expect(resolve).toHaveBeenCalledTimes(IMAGE_CACHE_LIMIT + 2);
    expect(await first).toBe('a.md:0.png');
  });

  it('asks again after a failed lookup, and after the cache was cleared', async () => {
    const resolve = vi.spyOn(CoreApi, 'resolveLocalImageAsset').mockRejectedValueOnce('실패').mockResolvedValue('data:');
    await expect(resolveImageUrl('a.md', 'x.png')).rejects.toBe('실패');
    await flush();
    expect(await resolveImageUrl('a.md', 'x.png')).toBe('data:');
    clearImageUrlCache();
    await resolveImageUrl('a.md', 'x.png');
    expect(resolve).toHaveBeenCalledTimes(3);
  });
});

describe('the find bar seed', () => {
  it.each([
    ['a short selection becomes the query', 'find me here', [0, 7], 'find me'],
    ['a selection over two lines does not', 'one\ntwo', [0, 7], ''],
    ['a selection of 201 characters does not', 'x'.repeat(201), [0, 201], ''],
    ['one of 200 does', 'y'.repeat(200), [0, 200], 'y'.repeat(200)],
    ['an empty selection does not', 'text', [2, 2], ''],
  ])('%s', (_name, text, [from, to], query) => {
    const view = makeView(text);
    view.dispatch({ selection: { anchor: from!, head: to! } });
    setActiveEditor(new HostedEditor(view));
    const focus = vi.fn();
    window.addEventListener('mf-find-focus', focus);
    openFindBar();
    window.removeEventListener('mf-find-focus', focus);
    expect(s().findQuery).toBe(query);
    expect(s().findOpen).toBe(true);
    expect(focus).toHaveBeenCalledTimes(1);
  });
});

describe('insertQuote', () => {
  const SOURCE = { target: '책', heading: '요약' };
  function editorWith(text: string, from: number, to: number, readOnly: boolean) {
    s().setDoc(doc('a.md', text, readOnly ? 'readOnlyAttribute' : null));
    s().setSaveState('saved');
    const view = makeView(text);
    view.dispatch({ selection: { anchor: from, head: to } });
    setActiveEditor(new HostedEditor(view));
    return view;
  }

  it('puts the quotation and a blank line in place of the selection, the cursor after them', () => {
    const view = editorWith('앞 고칠 곳 뒤', 2, 6, false);
    insertQuote('인용할 말', SOURCE);
    const quote = '> 인용할 말\n> — [[책#요약]]\n\n';
    expect(view.state.doc.toString()).toBe(`앞 ${quote} 뒤`);
    expect(view.state.selection.main.head).toBe(2 + quote.length);
    expect(s().saveState).toBe('editing');
  });

  it.each([
    ['a blank quotation', ' \n ', false],
    ['a note that cannot be saved', '인용할 말', true],
  ])('changes nothing for %s', (_name, text, readOnly) => {
    const view = editorWith('본문', 0, 0, readOnly);
    insertQuote(text, SOURCE);
    expect(view.state.doc.toString()).toBe('본문');
    expect(s().saveState).toBe('saved');
  });

  it('does nothing without an editor', () => {
    setActiveEditor(null);
    expect(() => insertQuote('말', null)).not.toThrow();
  });
});
