import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import * as fileActions from '../../app/fileActions';
import { appStore } from '../../app/store';
import { doc, freshPage, listing, settingsView } from '../../app/testing/core';
import { Explorer, FIRST_ROWS, FOLDERS_LEFT_OUT, WINDOW_FROM } from './Explorer';
import { ItemDragType } from './dragDrop';
import { click, mouseDown, press, render, settle, unmountAll } from '../testing';

const s = () => appStore.getState();
const row = (path: string) => document.querySelector<HTMLElement>(`[data-tree-path="${path}"]`);

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'd/b.md'], { folders: ['d'], attachments: ['d/pic.png'] }));
  vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path, path));
});

afterEach(unmountAll);

describe('the explorer', () => {
  it('opens folders and notes; the open note is marked as the current page', async () => {
    render(<Explorer />);
    expect(row('d/b.md')).toBeNull();
    click(row('d')!);
    expect(row('d/b.md')).not.toBeNull();
    expect(row('d/pic.png')).not.toBeNull();
    click(row('d/b.md')!);
    await settle();
    expect(s().doc?.path).toBe('d/b.md');
    expect(row('d/b.md')!.getAttribute('aria-current')).toBe('page');
    click(row('d')!);
    expect(row('d/b.md')).toBeNull();
  });

  it('finds the open note: its folders open, the row selected and scrolled to the middle', () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    render(<Explorer />);
    act(() => s().setDoc(doc('d/b.md')));
    expect(row('d/b.md')).toBeNull();
    click(document.querySelector('[aria-label="지금 문서 찾기"]')!);
    expect(row('d/b.md')!.className).toContain('bg-mf-selection');
    expect(scrolled).toHaveBeenCalledWith({ block: 'center' });
  });

  it('moves the current-page mark between notes of different folders', () => {
    act(() => s().setVault('/v', listing(['a.md', 'd/b.md', 'e/c.md'], { folders: ['d', 'e'] })));
    render(<Explorer />);
    click(row('d')!);
    click(row('e')!);
    const current = () => [...document.querySelectorAll('[aria-current="page"]')].map((element) => element.getAttribute('data-tree-path'));
    act(() => s().setDoc(doc('d/b.md')));
    expect(current()).toEqual(['d/b.md']);
    act(() => s().setDoc(doc('e/c.md')));
    expect(current()).toEqual(['e/c.md']);
    act(() => s().setDoc(doc('a.md')));
    expect(current()).toEqual(['a.md']);
  });

  it('draws a long folder a batch at a time, a revealed note beyond the first batch at once', async () => {
    vi.useFakeTimers();
    try {
      const names = Array.from({ length: WINDOW_FROM }, (_, i) => `big/n${String(i).padStart(4, '0')}.md`);
      act(() => s().setVault('/v', listing(names, { folders: ['big'] })));
      const last = names.at(-1)!;
      act(() => s().setDoc(doc(last)));
      render(<Explorer />);
      click(row('big')!);
      const rows = () => document.querySelectorAll('[data-tree-path^="big/"]').length;
      expect(rows()).toBe(FIRST_ROWS);
      for (let i = 0; i < 10; i += 1) await act(() => vi.advanceTimersByTimeAsync(50));
      expect(rows()).toBe(names.length);
      click(row('big')!);
      click(row('big')!);
      expect(rows()).toBe(FIRST_ROWS);
      // Revealing the open note draws the rows up to it in the same render.
      const scrolled = vi.fn();
      Element.prototype.scrollIntoView = scrolled;
      click(row('big')!);
      click(document.querySelector('[aria-label="지금 문서 찾기"]')!);
      expect(row(last)!.className).toContain('bg-mf-selection');
      expect(scrolled).toHaveBeenCalledWith({ block: 'center' });
    } finally {
      vi.useRealTimers();
    }
  });

  it('a folder of thousands draws the rows in view, in their order, and a revealed note where it stands', () => {
    const names = Array.from({ length: 1000 }, (_, i) => `big/n${String(i).padStart(4, '0')}.md`);
    act(() => s().setVault('/v', listing(names, { folders: ['big', 'big/안'], attachments: ['big/표.pdf'] })));
    // Rows of 24 px in a view of 240 px, the folder's own row above them.
    let scrolled = 0;
    const box = (top: number) => ({ top, bottom: top + 24, left: 0, right: 0, width: 0, height: 24, x: 0, y: top }) as DOMRect;
    const nav = () => document.querySelector<HTMLElement>('nav[aria-label="탐색기"]')!;
    const spacers = () => [...nav().querySelectorAll<HTMLElement>('div[aria-hidden="true"]')];
    const layout = vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      if (this === nav()) return box(0);
      return box(this === spacers()[0] ? 48 - scrolled : 0);
    });
    try {
      act(() => s().setDoc(doc(names[900]!)));
      render(<Explorer />);
      Object.defineProperty(nav(), 'clientHeight', { configurable: true, value: 240 });
      click(row('big')!);
      const shown = () => [...nav().querySelectorAll<HTMLElement>('[data-tree-path^="big/"]')].map((el) => el.dataset.treePath);
      // The subfolder first, then the notes from the top of the folder.
      expect(shown()).toEqual(['big/안', ...names.slice(0, 38)]);
      scrolled = 12_000;
      act(() => nav().dispatchEvent(new Event('scroll')));
      const [first, last] = [Math.floor((12_000 - 48) / 24) - 30, Math.ceil((12_000 - 48 + 240) / 24) + 30];
      expect(shown()).toEqual(['big/안', ...names.slice(first, last)]);
      expect(spacers().map((el) => el.style.height)).toEqual([`${first * 24}px`, `${(1001 - last) * 24}px`]);
      // The attachment comes last, after the notes.
      scrolled = 1001 * 24;
      act(() => nav().dispatchEvent(new Event('scroll')));
      expect(shown().slice(-2)).toEqual([names[999], 'big/표.pdf']);
      scrolled = 0;
      act(() => nav().dispatchEvent(new Event('scroll')));
      expect(row(names[900]!)).toBeNull();
      const centred = vi.fn();
      Element.prototype.scrollIntoView = centred;
      click(document.querySelector('[aria-label="지금 문서 찾기"]')!);
      expect(row(names[900]!)!.getAttribute('aria-current')).toBe('page');
      expect(row(names[900]!)!.className).toContain('bg-mf-selection');
      expect(centred).toHaveBeenCalledWith({ block: 'center' });
      expect(shown()).toEqual(['big/안', ...names.slice(900 - 30, 900 + 31)]);
    } finally {
      layout.mockRestore();
    }
  });

  it('rows above a long folder that move it without a scroll bring the rows now in view', () => {
    const names = Array.from({ length: 1000 }, (_, i) => `n${String(i).padStart(4, '0')}.md`);
    act(() => s().setVault('/v', listing(names)));
    const observed: ResizeObserverCallback[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: ResizeObserverCallback) {
          observed.push(callback);
        }
        observe() {}
        disconnect() {}
      },
    );
    // The block of rows starts `above` px below the top of a view of 240 px.
    let above = 0;
    const nav = () => document.querySelector<HTMLElement>('nav[aria-label="탐색기"]')!;
    const layout = vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const top = this === nav().querySelector('div[aria-hidden="true"]') ? above : 0;
      return { top, bottom: top + 24, left: 0, right: 0, width: 0, height: 24, x: 0, y: top } as DOMRect;
    });
    try {
      render(<Explorer />);
      Object.defineProperty(nav(), 'clientHeight', { configurable: true, value: 240 });
      const shown = () => [...nav().querySelectorAll<HTMLElement>('[data-tree-path]')].map((el) => el.dataset.treePath);
      act(() => observed.forEach((callback) => callback([], {} as ResizeObserver)));
      expect(shown()).toEqual(names.slice(0, 40));
      // Rows above were closed: the block moved up by 500 rows.
      above = -12_000;
      act(() => observed.forEach((callback) => callback([], {} as ResizeObserver)));
      expect(shown()).toEqual(names.slice(500 - 30, 510 + 30));
    } finally {
      layout.mockRestore();
      vi.unstubAllGlobals();
    }
  });

  it('a folder of thousands whose rows differ a little in height settles on one range', () => {
    const names = Array.from({ length: 1000 }, (_, i) => `big/n${String(i).padStart(4, '0')}.md`);
    act(() => s().setVault('/v', listing(names, { folders: ['big'] })));
    let scrolled = 0;
    const nav = () => document.querySelector<HTMLElement>('nav[aria-label="탐색기"]')!;
    // Rows of odd index are two pixels taller (glyphs of another font).
    const layout = vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const at = names.indexOf((this as HTMLElement).dataset?.treePath ?? '');
      const top = this === nav() ? 0 : this === nav().querySelector('div[aria-hidden="true"]') ? 24 - scrolled : 0;
      const height = at >= 0 ? 24 + (at % 2 === 1 ? 2 : 0) : 24;
      return { top, bottom: top + height, left: 0, right: 0, width: 0, height, x: 0, y: top } as DOMRect;
    });
    try {
      render(<Explorer />);
      Object.defineProperty(nav(), 'clientHeight', { configurable: true, value: 240 });
      click(row('big')!);
      scrolled = 12_000;
      act(() => nav().dispatchEvent(new Event('scroll')));
      const shown = [...nav().querySelectorAll<HTMLElement>('[data-tree-path^="big/"]')].map((el) => el.dataset.treePath);
      // Measured once, from the first row drawn: 24 px.
      const first = Math.floor((12_000 - 24) / 24) - 30;
      expect(shown).toEqual(names.slice(first, Math.ceil((12_000 - 24 + 240) / 24) + 30));
    } finally {
      layout.mockRestore();
    }
  });

  it('a second press on the sort button closes its menu; a choice is kept for the space', () => {
    render(<Explorer />);
    const sort = () => document.querySelector<HTMLElement>('[aria-label^="파일 정렬 순서"]')!;
    expect(sort().getAttribute('aria-label')).toBe('파일 정렬 순서: 이름순');
    click(sort());
    expect(document.querySelector('[role="menu"]')).not.toBeNull();
    // The button's press does not count as a press outside the menu (which, rendered
    // before the click, let the click open it again); its click closes it.
    mouseDown(sort());
    expect(document.querySelector('[role="menu"]')).not.toBeNull();
    act(() => sort().click());
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(sort().getAttribute('aria-expanded')).toBe('false');
    click(sort());
    click([...document.querySelectorAll('[role="menu"] *')].find((el) => el.textContent === '고친순')!);
    expect(sort().getAttribute('aria-label')).toBe('파일 정렬 순서: 고친순');
    expect(localStorage.getItem('mirefolio.explorerSort')).toBe('modified');
  });

  it('a saved note goes to the top under "고친순"; under "이름순" the rows stay as they are', () => {
    act(() => s().setVault('/v', listing(['가.md', '나.md', '다.md'])));
    render(<Explorer />);
    const rows = () => [...document.querySelectorAll('[data-tree-path]')].map((element) => element.getAttribute('data-tree-path'));
    const first = row('가.md');
    act(() => s().touchFile('다.md', 50));
    expect(rows()).toEqual(['가.md', '나.md', '다.md']);
    expect(row('가.md')).toBe(first);
    const sort = () => document.querySelector<HTMLElement>('[aria-label^="파일 정렬 순서"]')!;
    click(sort());
    click([...document.querySelectorAll('[role="menu"] *')].find((el) => el.textContent === '고친순')!);
    expect(rows()).toEqual(['다.md', '가.md', '나.md']);
    act(() => s().touchFile('나.md', 60));
    expect(rows()).toEqual(['나.md', '다.md', '가.md']);
  });

  it('Ctrl-click selects without opening', async () => {
    render(<Explorer />);
    const open = vi.mocked(CoreApi.openDocument);
    act(() => {
      row('a.md')!.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
    });
    await settle();
    expect(open).not.toHaveBeenCalled();
    expect(row('a.md')!.className).toContain('bg-mf-selection');
  });
});

// jsdom has no drag events: an event with the page's view of a data transfer.
interface FakeTransfer {
  types: string[];
  data: Record<string, string>;
  files?: File[];
  folders?: string[];
}

function drag(type: string, target: Element, transfer: FakeTransfer, init: { clientY?: number } = {}) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  const data = { ...transfer.data };
  const entries = [
    ...(transfer.files ?? []).map((file) => ({ kind: 'file', getAsFile: () => file, webkitGetAsEntry: () => ({ isDirectory: false }) })),
    ...(transfer.folders ?? []).map(() => ({ kind: 'file', getAsFile: () => null, webkitGetAsEntry: () => ({ isDirectory: true }) })),
  ];
  const dataTransfer = {
    types: transfer.types,
    getData: (kind: string) => data[kind] ?? '',
    setData: (kind: string, value: string) => {
      data[kind] = value;
    },
    dropEffect: 'none',
    effectAllowed: 'all',
    files: transfer.files ?? [],
    items: entries,
  };
  Object.defineProperty(event, 'dataTransfer', { value: dataTransfer });
  Object.defineProperty(event, 'clientY', { value: init.clientY ?? 0 });
  act(() => {
    target.dispatchEvent(event);
  });
  return { event, data, dataTransfer };
}

const items = (value: unknown): FakeTransfer => ({ types: [ItemDragType], data: { [ItemDragType]: JSON.stringify(value) } });
const dialogTitle = () => document.querySelector('[role="dialog"]')?.getAttribute('aria-label') ?? null;
const menuLabels = () =>
  [...document.querySelectorAll('[role="menu"] [data-mf-menu-entry]')].map((entry) => entry.firstElementChild?.textContent);
const ctrlClick = (element: Element) =>
  act(() => {
    element.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
  });
const rightClick = (element: Element) =>
  act(() => {
    element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
  });
const tree = () => document.querySelector<HTMLElement>('nav[aria-label="탐색기"]')!;

describe('file actions in the explorer', () => {
  beforeEach(() => {
    s().setVault('/v', listing(['a.md', 'b.md', 'd/b.md', 'd/e/c.md'], { folders: ['d', 'd/e', 'x'], attachments: ['p.png'] }));
    vi.spyOn(CoreApi, 'incomingLinks').mockResolvedValue({ notes: 0, links: 0 });
    vi.spyOn(CoreApi, 'folderInfo').mockResolvedValue({ notes: 0, links: { notes: 0, links: 0 } });
  });

  it('right-clicking an unselected row selects only it; right-clicking one of several shows the selection’s menu', () => {
    render(<Explorer />);
    ctrlClick(row('a.md')!);
    ctrlClick(row('b.md')!);
    ctrlClick(row('x')!);
    rightClick(row('d')!);
    expect(row('a.md')!.className).not.toContain('bg-mf-selection');
    expect(menuLabels()).toEqual([
      '여기에 새 노트',
      '여기에 새 폴더',
      '즐겨찾기에 넣기',
      '폴더 이름 바꾸기',
      '폴더 옮기기',
      '경로 복사',
      '탐색기에서 보기',
      '폴더를 휴지통으로',
    ]);
    ctrlClick(row('a.md')!);
    ctrlClick(row('p.png')!);
    rightClick(row('a.md')!);
    expect(menuLabels()).toEqual(['2개 다른 폴더로 옮기기', '경로 복사', '2개 휴지통으로']);
    click([...document.querySelectorAll('[role="menu"] button')].find((b) => b.textContent?.startsWith('2개 다른'))!);
    expect(dialogTitle()).toBe('여러 개 옮기기');
  });

  it('a note’s menu opens the dialog for it; the empty part of the tree gets the top folder’s two entries', () => {
    render(<Explorer />);
    rightClick(row('b.md')!);
    expect(menuLabels()).toEqual([
      '참조로 열기',
      '즐겨찾기에 넣기',
      '이 노트를 출처로 새 노트',
      '이름 바꾸기',
      '다른 폴더로 옮기기',
      '사본 만들기',
      '경로 복사',
      '탐색기에서 보기',
      '휴지통으로 보내기',
    ]);
    click([...document.querySelectorAll('[role="menu"] button')].find((b) => b.textContent?.startsWith('이름 바꾸기'))!);
    expect(dialogTitle()).toBe('이름 바꾸기');
    expect(document.querySelector<HTMLInputElement>('input[aria-label="이름"]')!.value).toBe('b');
    press(document.querySelector('input[aria-label="이름"]')!, 'Escape');
    expect(dialogTitle()).toBeNull();
    rightClick(tree());
    expect(menuLabels()).toEqual(['여기에 새 노트', '여기에 새 폴더']);
  });

  it('keys: F2 renames the selected note, Delete trashes a selection; none while the dialog is open', () => {
    render(<Explorer />);
    click(row('b.md')!);
    press(row('b.md')!, 'F2');
    expect(dialogTitle()).toBe('이름 바꾸기');
    press(row('b.md')!, 'Delete');
    expect(dialogTitle()).toBe('이름 바꾸기');
    click([...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === '취소')!);
    ctrlClick(row('x')!);
    press(row('x')!, 'Delete');
    expect(dialogTitle()).toBe('여러 개를 휴지통으로 보내기');
  });

  it('an attachment’s menu and keys: open, copy its link or the file, reveal it, trash it', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    const open = vi.spyOn(CoreApi, 'openAttachment').mockResolvedValue(null);
    const copy = vi.spyOn(CoreApi, 'copyFileToClipboard').mockResolvedValue(null);
    const reveal = vi.spyOn(CoreApi, 'revealInExplorer').mockResolvedValue(null);
    const entry = (label: string) =>
      click([...document.querySelectorAll('[role="menu"] button')].find((b) => b.firstElementChild?.textContent === label)!);
    render(<Explorer />);
    rightClick(row('p.png')!);
    expect(menuLabels()).toEqual([
      '기본 프로그램으로 열기',
      '링크 복사',
      '경로 복사',
      '파일 복사 (다른 곳에 붙여 넣기)',
      '탐색기에서 보기',
      '휴지통으로 보내기',
    ]);
    entry('기본 프로그램으로 열기');
    rightClick(row('p.png')!);
    entry('파일 복사 (다른 곳에 붙여 넣기)');
    rightClick(row('p.png')!);
    entry('탐색기에서 보기');
    await settle();
    expect([open, copy, reveal].map((spy) => spy.mock.calls)).toEqual([[['p.png']], [['p.png']], [['p.png']]]);
    expect(s().problem).toEqual({
      kind: 'notice',
      message: 'p.png 파일을 복사했습니다. Windows 탐색기나 다른 프로그램에 붙여 넣으세요.',
    });
    // No note is open: the link's target is the vault path.
    press(row('p.png')!, 'c', { ctrlKey: true });
    await settle();
    expect(writeText).toHaveBeenCalledWith('![p](<p.png>)');
    press(row('p.png')!, 'Delete');
    expect(dialogTitle()).toBe('첨부 파일을 휴지통으로 보내기');
  });

  it('a note’s and a folder’s "탐색기에서 보기" reveal them in the file manager', async () => {
    const reveal = vi.spyOn(CoreApi, 'revealInExplorer').mockRejectedValueOnce('파일 관리자가 없습니다');
    render(<Explorer />);
    rightClick(row('b.md')!);
    click([...document.querySelectorAll('[role="menu"] button')].find((b) => b.textContent === '탐색기에서 보기')!);
    await settle();
    expect(s().problem).toEqual({ kind: 'failed', message: '탐색기에서 열지 못했습니다: 파일 관리자가 없습니다' });
    rightClick(row('x')!);
    click([...document.querySelectorAll('[role="menu"] button')].find((b) => b.textContent === '탐색기에서 보기')!);
    await settle();
    expect(reveal.mock.calls).toEqual([['b.md'], ['x']]);
  });

  it('the new-note and new-folder buttons open their dialogs where they belong', () => {
    s().setDoc(doc('d/b.md'));
    render(<Explorer />);
    const newNote = document.querySelector<HTMLElement>('[aria-label="새 노트"]')!;
    expect(newNote.title).toBe('새 노트 (Ctrl+N, 지금 노트의 폴더)');
    click(newNote);
    expect(dialogTitle()).toBe('새 노트');
    expect(document.querySelector<HTMLSelectElement>('[role="dialog"] select')!.value).toBe('d');
    click([...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === '취소')!);
    click(row('x')!);
    click(document.querySelector('[aria-label="새 폴더"]')!);
    expect(dialogTitle()).toBe('새 폴더');
    expect(document.querySelector<HTMLSelectElement>('[role="dialog"] select')!.value).toBe('x');
  });

  it('answers each new-note request once, also one made while it was hidden', () => {
    s().requestNewNote('a.md');
    const first = render(<Explorer />);
    expect(dialogTitle()).toBe('새 노트');
    expect(document.querySelector('[role="dialog"]')!.textContent).toContain('출처: a (새 노트에 링크가 들어갑니다)');
    first.unmount();
    render(<Explorer />);
    expect(dialogTitle()).toBeNull();
    act(() => s().requestNewNote());
    expect(dialogTitle()).toBe('새 노트');
  });

  it('a drag carries the selection under the item type, allowed to move', () => {
    render(<Explorer />);
    ctrlClick(row('a.md')!);
    ctrlClick(row('d')!);
    const { data, dataTransfer } = drag('dragstart', row('d')!, { types: [], data: {} });
    expect(JSON.parse(data[ItemDragType]!)).toEqual([{ file: 'a.md' }, { folder: 'd' }]);
    expect(dataTransfer.effectAllowed).toBe('move');
  });

  it('a note dropped on a folder proposes moving it there; onto a note of its own folder nothing', () => {
    render(<Explorer />);
    drag('drop', row('b.md')!, items([{ file: 'a.md' }]));
    expect(dialogTitle()).toBeNull();
    drag('dragover', row('x')!, items([{ file: 'a.md' }]));
    expect(row('x')!.className).toContain('bg-mf-selection');
    drag('drop', row('x')!, items([{ file: 'a.md' }]));
    expect(row('x')!.className).not.toContain('bg-mf-selection');
    expect(dialogTitle()).toBe('다른 폴더로 옮기기');
    expect(document.querySelector<HTMLSelectElement>('[role="dialog"] select')!.value).toBe('x');
  });

  it('refuses a folder onto itself or its child and ignores unreadable drag data', () => {
    render(<Explorer />);
    click(row('d')!);
    drag('drop', row('d/e')!, items([{ folder: 'd' }]));
    drag('drop', row('d')!, items([{ folder: 'd' }]));
    drag('drop', row('x')!, { types: [ItemDragType], data: { [ItemDragType]: '{not json' } });
    drag('drop', row('x')!, { types: [ItemDragType], data: { [ItemDragType]: '[{"file":1}]' } });
    expect(dialogTitle()).toBeNull();
    const other = drag('dragover', row('x')!, { types: ['text/plain'], data: { 'text/plain': 'x' } });
    expect(other.event.defaultPrevented).toBe(false);
  });

  it('files from the system are copied in, folders among them left out with a notice', async () => {
    const copy = vi.spyOn(fileActions, 'copyFilesIn').mockResolvedValue({ ok: true });
    render(<Explorer />);
    const files = [new File(['1'], '하나.png'), new File(['2'], '둘.pdf')];
    const over = drag('dragover', row('d/b.md') ?? row('d')!, { types: ['Files'], data: {}, files });
    expect(over.dataTransfer.dropEffect).toBe('copy');
    drag('drop', row('x')!, { types: ['Files'], data: {}, files, folders: ['폴더'] });
    await settle();
    expect(copy).toHaveBeenCalledWith('x', files);
    expect(s().problem).toEqual({ kind: 'notice', message: FOLDERS_LEFT_OUT });
  });

  it('an attachment from the attachments panel onto another folder asks the panel to move it', () => {
    render(<Explorer />);
    const attachment = { types: ['application/x-mirefolio-attachment'], data: { 'application/x-mirefolio-attachment': 'p.png' } };
    drag('drop', tree(), attachment);
    expect(s().attachmentMoveRequest).toBeNull();
    drag('drop', row('x')!, attachment);
    expect(s().attachmentMoveRequest).toEqual({ from: 'p.png', toDir: 'x' });
  });

  it('a folder held under a drag opens after 600 ms; the tree scrolls near its top edge', () => {
    vi.useFakeTimers();
    try {
      render(<Explorer />);
      drag('dragover', row('d')!, items([{ file: 'a.md' }]));
      act(() => vi.advanceTimersByTime(599));
      expect(row('d/b.md')).toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(row('d/b.md')).not.toBeNull();
      const nav = tree();
      nav.getBoundingClientRect = () => ({ top: 100, bottom: 600 }) as DOMRect;
      nav.scrollTop = 50;
      drag('dragover', row('x')!, items([{ file: 'a.md' }]), { clientY: 100 });
      expect(nav.scrollTop).toBe(34);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the favorites section', () => {
  const favorite = (id: string, path: string, kind: 'note' | 'folder' = 'note', exists = true) => ({ id, path, kind, exists });
  const section = () => document.querySelector<HTMLElement>('section[aria-label="즐겨찾기"]')!;
  const favoriteRow = (path: string) => document.querySelector<HTMLElement>(`[data-mf-favorite="${path}"]`);
  const shownRows = () => [...section().querySelectorAll<HTMLElement>('[data-mf-favorite]')].map((el) => el.textContent);

  beforeEach(() => {
    s().setVault(
      '/v',
      listing(['a.md', 'd/e/c.md'], {
        folders: ['d', 'd/e'],
        favorites: [favorite('A', 'a.md'), favorite('E', 'd/e', 'folder'), favorite('G', '사라진.md', 'note', false)],
      }),
    );
    vi.spyOn(CoreApi, 'favorites').mockResolvedValue(s().favorites);
  });

  it('lists notes by title and folders by name; a missing one is faded, explains itself and ignores clicks', async () => {
    render(<Explorer />);
    expect(shownRows()).toEqual(['a', 'e', '사라진']);
    expect(favoriteRow('a.md')!.title).toBe('a.md');
    const gone = favoriteRow('사라진.md')!;
    expect(gone.title).toBe('찾을 수 없습니다: 사라진.md (앱 밖에서 지우거나 옮김)');
    expect(gone.className).toContain('opacity-50');
    click(gone);
    await settle();
    expect(CoreApi.openDocument).not.toHaveBeenCalled();
    click(favoriteRow('a.md')!);
    await settle();
    expect(s().doc?.path).toBe('a.md');
    expect(favoriteRow('a.md')!.getAttribute('aria-current')).toBe('page');
    ctrlClick(favoriteRow('a.md')!);
    expect(s().referencePath).toBe('a.md');
  });

  it('a folder favorite opens the folders to it in the tree, selects it alone and scrolls it to the top', () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    render(<Explorer />);
    click(row('a.md')!);
    expect(row('d/e')).toBeNull();
    click(favoriteRow('d/e')!);
    expect(row('d/e')!.className).toContain('bg-mf-selection');
    expect(row('a.md')!.className).not.toContain('bg-mf-selection');
    expect(row('d/e/c.md')).not.toBeNull();
    expect(scrolled).toHaveBeenCalledWith({ block: 'start' });
  });

  it('a folder outside the shown space switches to the folder’s space first', () => {
    s().setVaultSettings(settingsView({}, { quickMemoFolder: '수첩' }));
    localStorage.setItem('mirefolio.explorerSpace', 'notebook');
    act(() => s().setFavorites([favorite('E', 'd/e', 'folder')]));
    render(<Explorer />);
    const selectedTab = () => document.querySelector('[role="tab"][aria-selected="true"]')?.textContent;
    expect(selectedTab()).toBe('수첩');
    expect(row('d')).toBeNull();
    click(favoriteRow('d/e')!);
    expect(selectedTab()).toBe('서재');
    expect(row('d/e')!.className).toContain('bg-mf-selection');
    expect(localStorage.getItem('mirefolio.explorerSpace')).toBe('source');
  });

  it('closes and stays closed on the next start; open and empty it shows the hint', () => {
    const view = render(<Explorer />);
    const header = () => section().querySelector<HTMLElement>('button[aria-expanded]')!;
    click(header());
    expect(header().getAttribute('aria-expanded')).toBe('false');
    expect(shownRows()).toEqual([]);
    expect(localStorage.getItem('mirefolio.favoritesOpen')).toBe('0');
    view.unmount();
    render(<Explorer />);
    expect(header().getAttribute('aria-expanded')).toBe('false');
    click(header());
    expect(localStorage.getItem('mirefolio.favoritesOpen')).toBe('1');
    act(() => s().setFavorites([]));
    expect(section().textContent).toContain('노트·폴더를 오른쪽 클릭하거나 여기로 끌어 넣습니다');
    drag('dragover', section(), items([{ file: 'a.md' }]));
    expect(section().querySelector('p')!.className).toContain('bg-mf-selection');
  });

  it('a favorite dragged onto another is placed before it, with the insertion line shown meanwhile', async () => {
    const move = vi.spyOn(CoreApi, 'moveFavorite').mockResolvedValue(null);
    render(<Explorer />);
    const { data, dataTransfer } = drag('dragstart', favoriteRow('사라진.md')!, { types: [], data: {} });
    expect(data).toEqual({ 'application/x-mirefolio-favorite': 'G' });
    expect(dataTransfer.effectAllowed).toBe('move');
    const moving = { types: ['application/x-mirefolio-favorite'], data };
    const over = drag('dragover', favoriteRow('a.md')!, moving);
    expect(over.event.defaultPrevented).toBe(true);
    expect(over.dataTransfer.dropEffect).toBe('move');
    expect(favoriteRow('a.md')!.className).toContain('border-mf-accent');
    drag('dragover', section(), moving);
    expect(favoriteRow('a.md')!.className).not.toContain('border-mf-accent');
    expect(section().querySelector('[data-mf-favorites-end]')!.className).toContain('bg-mf-accent');
    drag('drop', favoriteRow('a.md')!, moving);
    await settle();
    expect(move).toHaveBeenCalledWith('G', 'A');
    expect(favoriteRow('a.md')!.className).not.toContain('border-mf-accent');
  });

  it('takes one note from the tree at the end; several rows, files from the system and attachments are not taken', async () => {
    const add = vi.spyOn(CoreApi, 'addFavorite').mockResolvedValue(null);
    render(<Explorer />);
    drag('drop', section(), items([{ file: 'a.md' }, { folder: 'd' }]));
    drag('drop', section(), items([{ attachment: 'p.png' }]));
    const os = drag('dragover', section(), { types: ['Files'], data: {} });
    expect(os.event.defaultPrevented).toBe(false);
    await settle();
    expect(add).not.toHaveBeenCalled();
    drag('drop', section(), items([{ file: 'd/e/c.md' }]));
    await settle();
    expect(add).toHaveBeenCalledWith('d/e/c.md', 'note');
  });

  it('a row’s menu moves it or takes it out; the tree’s menus star and unstar', async () => {
    const move = vi.spyOn(CoreApi, 'moveFavorite').mockResolvedValue(null);
    const remove = vi.spyOn(CoreApi, 'removeFavorite').mockResolvedValue(null);
    const add = vi.spyOn(CoreApi, 'addFavorite').mockResolvedValue(null);
    render(<Explorer />);
    const choose = (label: string) =>
      click([...document.querySelectorAll('[role="menu"] [data-mf-menu-entry]')].find((b) => b.firstElementChild?.textContent === label)!);
    rightClick(favoriteRow('d/e')!);
    expect(menuLabels()).toEqual(['맨 위로', '맨 아래로', '즐겨찾기에서 빼기']);
    choose('맨 위로');
    rightClick(favoriteRow('사라진.md')!);
    choose('즐겨찾기에서 빼기');
    await settle();
    expect(move).toHaveBeenCalledWith('E', 'A');
    expect(remove).toHaveBeenCalledWith('G');
    rightClick(row('a.md')!);
    choose('즐겨찾기에서 빼기');
    click(row('d')!);
    rightClick(row('d/e')!);
    choose('즐겨찾기에서 빼기');
    rightClick(row('d')!);
    choose('즐겨찾기에 넣기');
    await settle();
    expect(remove.mock.calls).toEqual([['G'], ['A'], ['E']]);
    expect(add).toHaveBeenCalledWith('d', 'folder');
  });
});
