import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from './core';
import { host } from './host';
import { followLink, linkTextToTitle, openNote, takePendingScroll } from './navigation';
import { appStore } from './store';
import { doc, fakeEditor, freshPage, listing } from './testing/core';
import type { LinkTarget } from '../editor/facets';

const s = () => appStore.getState();

const NOTES: Record<string, string> = {
  'a.md': '# 처음\n\n[[b]]',
  'b.md': '머리\n\n## 둘째 절\n본문',
  '폴더/다른 노트.md': '다른',
};

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(Object.keys(NOTES)));
  vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path, NOTES[path] ?? ''));
  vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
  vi.spyOn(CoreApi, 'resolveAttachment').mockResolvedValue(null);
  vi.spyOn(CoreApi, 'openAttachment').mockResolvedValue(null);
  vi.spyOn(CoreApi, 'resolveLinkJump').mockImplementation(async (inner) => {
    const [name = '', heading = null] = (inner.split('|')[0] ?? '').split('#');
    const path = name === '' ? 'a.md' : (Object.keys(NOTES).find((p) => p.endsWith(`${name}.md`)) ?? null);
    return { path, heading };
  });
  vi.spyOn(CoreApi, 'resolveWikilink').mockImplementation(
    async (inner) => Object.keys(NOTES).find((p) => p.endsWith(`${inner}.md`)) ?? null,
  );
  vi.spyOn(host, 'openUrl').mockResolvedValue(null);
});

afterEach(() => {
  delete window.__mirefolioWindow;
});

const wikilink = (inner: string): LinkTarget => ({ kind: 'wikilink', inner });

async function openA() {
  fakeEditor(NOTES['a.md']!);
  await openNote('a.md');
  takePendingScroll();
}

describe('following links', () => {
  it('a wikilink opens its note after the open one was saved, at the heading, as a new step', async () => {
    await openA();
    await followLink(wikilink('b#둘째 절|별칭'));
    expect(CoreApi.resolveLinkJump).toHaveBeenCalledWith('b#둘째 절|별칭', 'a.md');
    expect(CoreApi.save).toHaveBeenCalled();
    expect(s().doc?.path).toBe('b.md');
    expect(s().navigationHistory).toEqual(['a.md', 'b.md']);
    expect(takePendingScroll()).toBe(NOTES['b.md']!.indexOf('## 둘째 절'));
    expect(CoreApi.resolveAttachment).not.toHaveBeenCalled();
  });

  it('a heading link of the open note scrolls there and records no step', async () => {
    await openA();
    await followLink(wikilink('#처음'));
    expect(s().doc?.path).toBe('a.md');
    expect(s().navigationHistory).toEqual(['a.md']);
  });

  it('a link to nothing is a notice naming the target without its alias', async () => {
    await openA();
    await followLink(wikilink('없는 노트|별칭'));
    expect(s().problem).toEqual({ kind: 'notice', message: '"없는 노트"을(를) 찾지 못했습니다.' });
    expect(s().doc?.path).toBe('a.md');
  });

  it('a Markdown link resolves the note named by its decoded target', async () => {
    await openA();
    await followLink({ kind: 'local', target: './%EB%8B%A4%EB%A5%B8%20%EB%85%B8%ED%8A%B8.MD' });
    expect(CoreApi.resolveWikilink).toHaveBeenCalledWith('다른 노트', 'a.md');
    expect(s().doc?.path).toBe('폴더/다른 노트.md');
  });

  it('an attachment opens with its program, not as a note', async () => {
    vi.mocked(CoreApi.resolveAttachment).mockResolvedValue('첨부/보고서.pdf');
    await openA();
    await followLink(wikilink('보고서.pdf|보고서'));
    expect(CoreApi.resolveAttachment).toHaveBeenCalledWith('보고서.pdf|보고서', 'a.md', true);
    expect(CoreApi.openAttachment).toHaveBeenCalledWith('첨부/보고서.pdf');
    expect(CoreApi.resolveLinkJump).not.toHaveBeenCalled();
  });

  it('opens in the reference view when it is shown, or when the link came from it', async () => {
    await openA();
    s().setSplitViewOpen(true);
    await followLink(wikilink('b#둘째 절'));
    expect([s().doc?.path, s().referencePath, s().referenceHeading]).toEqual([
      'a.md',
      'b.md',
      { path: 'b.md', heading: '둘째 절' },
    ]);
    s().setSplitViewOpen(false);
    await followLink(wikilink('다른 노트'), 'b.md');
    expect(CoreApi.resolveLinkJump).toHaveBeenLastCalledWith('다른 노트', 'b.md');
    expect([s().doc?.path, s().referencePath, s().referenceHeading]).toEqual(['a.md', '폴더/다른 노트.md', null]);
  });

  it('with focus mode on, a link from the editor opens in the editor', async () => {
    await openA();
    s().setSplitViewOpen(true);
    s().toggleFocusMode();
    await followLink(wikilink('b'));
    expect(s().doc?.path).toBe('b.md');
  });

  it('tags search the vault; web addresses go to the system opener', async () => {
    await openA();
    await followLink({ kind: 'tag', tag: '#할일' });
    expect([s().searchOpen, s().searchInitial]).toEqual([true, '#할일']);
    await followLink({ kind: 'url', url: 'https://example.com' });
    expect(host.openUrl).toHaveBeenCalledWith('https://example.com');
  });

  it('a file window follows no note links and searches no tags', async () => {
    window.__mirefolioWindow = { label: 'file-1' };
    await openA();
    await followLink({ kind: 'tag', tag: '#할일' });
    expect(s().searchOpen).toBe(false);
    await followLink(wikilink('b'));
    expect(s().problem).toEqual({ kind: 'notice', message: '서재 밖 파일 창에서는 위키링크를 따라가지 않습니다.' });
    expect(CoreApi.resolveLinkJump).not.toHaveBeenCalled();
  });

  it('a failing command is a failure with its text', async () => {
    await openA();
    vi.mocked(CoreApi.resolveLinkJump).mockRejectedValue('절대 경로는 VaultPath가 될 수 없다: /x');
    await followLink(wikilink('b'));
    expect(s().problem).toEqual({ kind: 'failed', message: '링크를 열지 못했습니다: 절대 경로는 VaultPath가 될 수 없다: /x' });
  });
});

describe('linkTextToTitle', () => {
  it.each([
    ['./%EB%85%B8%ED%8A%B8.md', '노트'],
    ['폴더/노트.MD', '폴더/노트'],
    ['100%.md', '100%'],
    ['././a.md', './a'],
  ])('%j', (text, expected) => {
    expect(linkTextToTitle(text)).toBe(expected);
  });
});
