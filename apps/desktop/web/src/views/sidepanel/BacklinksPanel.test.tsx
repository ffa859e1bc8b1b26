import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import { appStore } from '../../app/store';
import { doc, fakeEditor, freshPage, listing } from '../../app/testing/core';
import type { Backlink, OutgoingLink, SettingsView } from '../../app/types';
import { click, render, settle, unmountAll } from '../testing';
import { BacklinksPanel } from './BacklinksPanel';
import { ReferenceLinks } from './ReferenceLinks';

const s = () => appStore.getState();

const settings = (slipBoxFolder: string | null, newNote: SettingsView['settings']['newNote'] = { kind: 'current' }): SettingsView => ({
  source: 'mirefolio',
  settings: { attachmentFolder: './', newNote, templateFolder: null, trash: 'vault' },
  spaces: { slipBoxFolder, inboxFolder: null, quickMemoFolder: null },
  savedCopy: null,
  base: null,
});

const backlink = (path: string, links = 1, lines: string[] = []): Backlink => ({ path, links, lines });
const outgoingTo = (path: string | null, target: string, headings: string[] = []): OutgoingLink => ({
  path,
  target,
  headings,
  links: 1,
});

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'd/가나 9.md', '가나 10.md', 'alpha.md', '생각/메모.md']));
  s().setDoc(doc('a.md'));
  fakeEditor('');
});

afterEach(() => unmountAll());

const panel = () => document.querySelector<HTMLElement>('[data-mf-backlinks-panel]')!;
const rows = (kind: 'backlink' | 'outgoing') =>
  [...panel().querySelectorAll<HTMLElement>(`[data-mf-${kind}]`)].map((row) => row.dataset[kind === 'backlink' ? 'mfBacklink' : 'mfOutgoing']);
const summaries = () => [...panel().querySelectorAll('summary')].map((summary) => summary.textContent);
const button = (text: string) => [...document.querySelectorAll<HTMLElement>('button')].find((b) => b.textContent === text)!;

function ctrlClick(element: Element): void {
  act(() => {
    element.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
  });
}

describe('the links tab', () => {
  it('counts, then lists the backlinks by title and the outgoing links in their order', () => {
    render(<BacklinksPanel />);
    expect(summaries()).toEqual(['이 노트를 가리키는 노트', '이 노트가 가리키는 노트']);
    expect(panel().textContent).toContain('세는 중…');
    act(() => {
      s().setBacklinks({
        path: 'a.md',
        items: [backlink('가나 10.md'), backlink('alpha.md', 2), backlink('d/가나 9.md')],
      });
      s().setOutgoing({ path: 'a.md', items: [outgoingTo('가나 10.md', '가나 10'), outgoingTo(null, '폴더/없는 노트')] });
    });
    expect(summaries()).toEqual(['이 노트를 가리키는 노트 (3)', '이 노트가 가리키는 노트 (2)']);
    // Korean collation: numbers by value, letter case ignored.
    expect(rows('backlink')).toEqual(['d/가나 9.md', '가나 10.md', 'alpha.md']);
    const [nine, , alpha] = [...panel().querySelectorAll<HTMLElement>('[data-mf-backlink]')];
    expect(alpha!.querySelector('button')!.textContent).toBe('›alpha2');
    expect(nine!.querySelector('button')!.textContent).toBe('›가나 9');
    expect(nine!.textContent).toContain('d');
    expect(rows('outgoing')).toEqual(['가나 10.md', '폴더/없는 노트']);
    const missing = panel().querySelector<HTMLElement>('[data-mf-outgoing="폴더/없는 노트"] button')!;
    expect(missing.textContent).toBe('›없는 노트아직 없음');
    expect(missing.title).toBe('아직 없는 노트');
    expect(missing.className).toContain('text-mf-muted');
  });

  it('shows the empty texts and, without a note, only that there is none', () => {
    render(<BacklinksPanel />);
    act(() => {
      s().setBacklinks({ path: 'a.md', items: [] });
      s().setOutgoing({ path: 'a.md', items: [] });
    });
    expect(panel().textContent).toContain('이 노트를 가리키는 노트가 없습니다.');
    expect(panel().textContent).toContain('이 노트가 가리키는 노트가 없습니다.');
    act(() => s().setDoc(null));
    expect(panel().textContent).toBe('열린 노트가 없습니다.');
  });

  it('unfolds a backlink into its open buttons and its lines, shown as text', async () => {
    const open = vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path));
    vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
    render(<BacklinksPanel />);
    act(() =>
      s().setBacklinks({ path: 'a.md', items: [backlink('d/가나 9.md', 1, ['앞 [[a]] <b>굵게</b> 뒤'])] }),
    );
    const row = panel().querySelector<HTMLElement>('[data-mf-backlink] button')!;
    expect(row.title).toBe('d/가나 9.md\nCtrl+클릭: 이 노트로 바로 가기');
    expect(row.getAttribute('aria-expanded')).toBe('false');
    click(row);
    expect(row.getAttribute('aria-expanded')).toBe('true');
    const line = panel().querySelector('[data-mf-backlink] ul li')!;
    expect(line.textContent).toBe('앞 [[a]] <b>굵게</b> 뒤');
    expect(line.querySelector('b')).toBeNull();
    click(button('참조로 열기'));
    expect([s().referencePath, s().backlinkSource]).toEqual(['d/가나 9.md', 'reference']);
    // The panel goes on with the links of the note just opened for reference.
    expect(rows('backlink')).toEqual([]);
    expect(panel().textContent).toContain('세는 중…');
    click(button('작성 중'));
    ctrlClick(panel().querySelector<HTMLElement>('[data-mf-backlink] button')!);
    await vi.waitFor(() => expect(open).toHaveBeenCalledWith('d/가나 9.md'));
    expect([s().doc?.path, s().backlinkSource]).toEqual(['d/가나 9.md', 'doc']);
  });

  it('unfolds an outgoing link into its headings, each opening the reference view there', () => {
    render(<BacklinksPanel />);
    act(() => s().setOutgoing({ path: 'a.md', items: [outgoingTo('가나 10.md', '가나 10', ['첫 절', '둘째 절'])] }));
    click(panel().querySelector<HTMLElement>('[data-mf-outgoing] button')!);
    const heading = button('› 둘째 절');
    expect(heading.title).toBe('둘째 절 — 참조 탭에서 이 제목으로');
    click(heading);
    expect(s().referenceHeading).toEqual({ path: '가나 10.md', heading: '둘째 절' });
    expect(s().referencePath).toBe('가나 10.md');
  });

  it('creates a missing note under its last name in the new-note folder, and reports a failure', async () => {
    s().setVaultSettings(settings(null, { kind: 'folder', folder: '받은 글' }));
    const create = vi
      .spyOn(CoreApi, 'createDocument')
      .mockRejectedValueOnce('이미 있는 이름입니다')
      .mockResolvedValue(doc('받은 글/없는 노트.md'));
    vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
    vi.spyOn(CoreApi, 'listFiles').mockResolvedValue(listing());
    render(<BacklinksPanel />);
    act(() => s().setOutgoing({ path: 'a.md', items: [outgoingTo(null, '폴더/없는 노트')] }));
    click(panel().querySelector<HTMLElement>('[data-mf-outgoing] button')!);
    click(button('새 노트로 만들기'));
    await settle();
    expect(create).toHaveBeenCalledWith('받은 글', '없는 노트');
    expect(s().problem).toEqual({ kind: 'failed', message: '이미 있는 이름입니다' });
  });

  it('groups by note space when the vault has one', () => {
    s().setVaultSettings(settings('생각'));
    render(<BacklinksPanel />);
    act(() => {
      s().setBacklinks({ path: 'a.md', items: [backlink('가나 10.md'), backlink('생각/메모.md')] });
      s().setOutgoing({ path: 'a.md', items: [outgoingTo(null, '새 글'), outgoingTo('alpha.md', 'alpha')] });
    });
    const groups = [...panel().querySelectorAll<HTMLElement>('[data-mf-link-group]')].map((group) => [
      group.firstElementChild!.textContent,
      [...group.querySelectorAll<HTMLElement>('li[data-mf-backlink], li[data-mf-outgoing]')].length,
    ]);
    expect(groups).toEqual([
      ['생각 1', 1],
      ['자료 1', 1],
      ['자료 1', 1],
      ['아직 없는 노트 1', 1],
    ]);
  });

  it('offers the reference note beside the editor, and then shows its lists', () => {
    render(<BacklinksPanel />);
    act(() => {
      s().setBacklinks({ path: 'a.md', items: [backlink('alpha.md')] });
      s().openReference('d/가나 9.md');
    });
    expect(panel().querySelector('[role="radiogroup"]')).toBeNull();
    act(() => s().setSplitViewOpen(true));
    const radios = [...panel().querySelectorAll<HTMLElement>('[role="radio"]')];
    expect(radios.map((radio) => [radio.textContent, radio.title, radio.getAttribute('aria-checked')])).toEqual([
      ['작성 중', '편집 중인 문서: a', 'true'],
      ['참조 중 · 가나 9', '참조 탭: d/가나 9.md', 'false'],
    ]);
    click(radios[1]!);
    expect(s().backlinkSource).toBe('reference');
    // The store still holds the open note's list: the reference note's is being counted.
    expect(panel().textContent).toContain('세는 중…');
    act(() => s().setLinksSplit(true));
    expect(panel().querySelector('[role="radiogroup"]')).toBeNull();
    expect(rows('backlink')).toEqual(['alpha.md']);
  });
});

describe('the reference pane', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('reads the reference note’s links and outline after a pause', async () => {
    const snapshot = vi.spyOn(CoreApi, 'readDocumentSnapshot').mockResolvedValue(doc('b.md', '# 하나\n## 둘\n[[a]]'));
    vi.spyOn(CoreApi, 'backlinks').mockResolvedValue([backlink('가나 10.md'), backlink('alpha.md')]);
    vi.spyOn(CoreApi, 'outgoingLinks').mockResolvedValue([outgoingTo('a.md', 'a')]);
    const view = render(<ReferenceLinks path="b.md" tab="backlinks" />);
    expect(view.container.textContent).toContain('세는 중…');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(300);
    });
    expect(snapshot).toHaveBeenCalledWith('b.md');
    expect([...view.container.querySelectorAll<HTMLElement>('[data-mf-backlink]')].map((row) => row.dataset.mfBacklink)).toEqual([
      '가나 10.md',
      'alpha.md',
    ]);
    view.unmount();
    const outline = render(<ReferenceLinks path="b.md" tab="outline" />);
    expect(outline.container.textContent).toBe('읽는 중…');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(300);
    });
    const nav = outline.container.querySelector('nav[aria-label="참조 노트 목차"]')!;
    const headings = [...nav.querySelectorAll<HTMLElement>('li')];
    expect(headings.map((item) => [item.textContent, item.style.paddingLeft])).toEqual([
      ['하나', '8px'],
      ['둘', '20px'],
    ]);
    click(headings[1]!.querySelector('button')!);
    expect(s().referenceHeading).toEqual({ path: 'b.md', heading: '둘' });
  });

  it('shows empty lists when a read fails', async () => {
    vi.spyOn(CoreApi, 'readDocumentSnapshot').mockRejectedValue('없음');
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const view = render(<ReferenceLinks path="b.md" tab="backlinks" />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(300);
    });
    expect(error).toHaveBeenCalledWith('참조 노트의 링크·목차를 읽지 못했다', '없음');
    expect(view.container.textContent).toContain('이 노트를 가리키는 노트가 없습니다.');
  });
});
