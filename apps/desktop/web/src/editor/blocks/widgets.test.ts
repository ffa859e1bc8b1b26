import { ensureSyntaxTree } from '@codemirror/language';
import { undo } from '@codemirror/commands';
import { Compartment, EditorSelection, Prec } from '@codemirror/state';
import { keymap, type EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorExtensions, modeExtensions } from '../assembly';
import type { LinkTarget } from '../facets';
import { HostedEditor } from '../hostedEditor';
import { destroyViews, makeView, typeIntoDom } from '../testing';
import { finishCellEdit, isEditingCell, openTablePicker, tableEnter } from '../tables';
import { CELL_WRITE_BACK_MS } from '../tables/cellEdit';
import { SOURCE_BUTTON_TEXT, SOURCE_BUTTON_TITLE } from './widget';
import { openBlockKind, selectedBlock, closedBlocks } from './field';
import { SOURCE_ENTRY } from './mouse';

vi.mock('../../assets/math', () => ({ loadMathLibrary: () => new Promise(() => undefined) }));

// jsdom lays nothing out; the picker asks where the position is.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

afterEach(() => {
  finishCellEdit(null);
  destroyViews();
});

const TABLE = '| a | b |\n| --- | --- |\n| 1 | 2 |';

function blockView(doc: string, mode = 'editing') {
  const opened: LinkTarget[] = [];
  const modes = new Compartment();
  const saved = vi.fn(() => true);
  const view = makeView(doc, [
    Prec.highest(keymap.of([{ key: 'Mod-s', run: saved }])),
    editorExtensions({ resolveImage: async () => null, onOpenLink: (target) => opened.push(target) }),
    modes.of(modeExtensions(mode)),
  ]);
  // The whole note parsed, as it is soon after opening.
  ensureSyntaxTree(view.state, view.state.doc.length, 5000);
  view.dispatch({});
  return { view, opened, modes, saved };
}

function press(element: Element, type = 'mousedown', init: MouseEventInit = {}): MouseEvent {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init });
  element.dispatchEvent(event);
  return event;
}

function key(target: Element, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

const blocksIn = (view: EditorView) => [...view.contentDOM.querySelectorAll<HTMLElement>('.mf-block')];
const cell = (view: EditorView, row: number, col: number) =>
  view.contentDOM.querySelector<HTMLElement>(`.mf-block-table [data-row="${row}"][data-col="${col}"]`)!;
const editing = () => document.querySelector<HTMLElement>('.mf-cell-editing');
const type = (text: string) => {
  editing()!.textContent = text;
};
const textOf = (view: EditorView) => view.state.doc.toString();

describe('block widgets', () => {
  it('show a card, a table and an image, with a source button on all but the card', () => {
    const { view } = blockView(`---\n제목: 가\n---\n\n${TABLE}\n\n![[그림.png]]`);
    const blocks = blocksIn(view);
    expect(blocks.map((b) => b.className)).toEqual(['mf-block mf-block-frontmatter', 'mf-block mf-block-table', 'mf-block mf-block-image']);
    expect(blocks.map((b) => b.querySelector('.mf-block-source')?.textContent ?? null)).toEqual([null, SOURCE_BUTTON_TEXT, SOURCE_BUTTON_TEXT]);
    expect(blocks[1]!.querySelector<HTMLElement>('.mf-block-source')!.title).toBe(SOURCE_BUTTON_TITLE);
    expect(blocks[0]!.querySelector('.mf-frontmatter-card')).not.toBeNull();
    expect(blocks.every((b) => b.contentEditable === 'false')).toBe(true);
  });

  it('a click on the card opens the front matter with the cursor on its second line; Escape shows the card again, selected', () => {
    const { view } = blockView(`---\n제목: 가\n---\n\n본문`);
    press(view.contentDOM.querySelector('.mf-prop-row')!);
    expect(openBlockKind(view.state)).toBe('frontmatter');
    expect(view.state.selection.main.head).toBe(4);
    expect(blocksIn(view)).toEqual([]);
    key(view.contentDOM, 'Escape');
    expect(openBlockKind(view.state)).toBeNull();
    expect(selectedBlock(view.state)?.kind).toBe('frontmatter');
    expect(blocksIn(view)[0]!.classList.contains('mf-block-selected')).toBe(true);
  });

  it('Ctrl+click on a tag of the card opens the tag; a plain click opens the source', () => {
    const { view, opened } = blockView(`---\ntags: [일기]\n---\n`);
    press(view.contentDOM.querySelector('.mf-prop-tag')!, 'mousedown', { ctrlKey: true });
    expect(opened).toEqual([{ kind: 'tag', tag: '#일기' }]);
    expect(openBlockKind(view.state)).toBeNull();
    press(view.contentDOM.querySelector('.mf-prop-tag')!);
    expect(openBlockKind(view.state)).toBe('frontmatter');
  });

  it('keys: the cursor onto a table selects it; arrows step out, adding a line at the end; Enter opens the source', () => {
    const { view } = blockView(`앞\n${TABLE}`);
    const from = 2;
    view.dispatch({ selection: { anchor: from }, userEvent: 'select.pointer' });
    expect(selectedBlock(view.state)).not.toBeNull();
    key(view.contentDOM, 'ArrowUp');
    expect(view.state.selection.main.head).toBe(1);
    view.dispatch({ selection: EditorSelection.single(from, from + TABLE.length) });
    key(view.contentDOM, 'ArrowDown');
    expect(textOf(view)).toBe(`앞\n${TABLE}\n\n`);
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    view.dispatch({ selection: EditorSelection.single(from, from + TABLE.length) });
    key(view.contentDOM, 'Enter');
    expect(openBlockKind(view.state)).toBe('table');
    expect(view.state.selection.main.head).toBe(from + 2);
  });

  it('Backspace after a table selects it, a second deletes it with its line break; typing on it changes nothing', () => {
    const { view } = blockView(`${TABLE}\n\n뒤`);
    view.dispatch({ selection: { anchor: TABLE.length + 1 } });
    key(view.contentDOM, 'Backspace');
    expect(selectedBlock(view.state)).not.toBeNull();
    view.dispatch(view.state.replaceSelection('x'), { userEvent: 'input.type' });
    expect(textOf(view)).toBe(`${TABLE}\n\n뒤`);
    key(view.contentDOM, 'Backspace');
    expect(textOf(view)).toBe('\n뒤');
  });

  it('in reading mode a press on a table does nothing and a right click shows no menu', () => {
    const { view } = blockView(TABLE, 'reading');
    expect(blocksIn(view)[0]!.querySelector('.mf-block-source')).toBeNull();
    press(cell(view, 1, 0));
    press(cell(view, 1, 0), 'contextmenu');
    expect([isEditingCell(), document.querySelector('.mf-block-menu'), selectedBlock(view.state)]).toEqual([false, null, null]);
  });
});

describe('typing below a block', () => {
  // Text right below a table would be a row of it in Markdown, so it gets a blank line first.
  it.each([
    ['the last line, empty, below a table', `앞\n\n${TABLE}\n`, 'end', 'xyz', `앞\n\n${TABLE}\n\nxyz`],
    ['an empty line between a table and text', `${TABLE}\n\n뒤`, TABLE.length + 1, '가나', `${TABLE}\n\n가나\n뒤`],
    ['a line below the blank line after a table', `${TABLE}\n\n`, 'end', 'x', `${TABLE}\n\nx`],
    ['the last line below a display-math block', '앞\n\n$$\nx^2\n$$\n', 'end', 'xyz', '앞\n\n$$\nx^2\n$$\nxyz'],
    ['the last line below a front matter alone', '---\n제목: 가\n---\n', 'end', 'xyz', '---\n제목: 가\n---\nxyz'],
  ] as const)('%s', async (_name, doc, at, typed, expected) => {
    const { view } = blockView(doc);
    view.focus();
    view.dispatch({ selection: { anchor: at === 'end' ? doc.length : at }, userEvent: 'select' });
    await typeIntoDom(view, typed);
    expect(textOf(view)).toBe(expected);
    expect(view.state.selection.main.head).toBe(expected.indexOf(typed) + typed.length);
  });

  it('a paste gets the blank line too, undone with the paste; plain mode leaves the source as typed', async () => {
    const { view } = blockView(`${TABLE}\n`);
    view.dispatch({ changes: { from: TABLE.length + 1, insert: '붙임' }, userEvent: 'input.paste' });
    expect(textOf(view)).toBe(`${TABLE}\n\n붙임`);
    undo(view);
    expect(textOf(view)).toBe(`${TABLE}\n`);
    const plain = blockView(`${TABLE}\n`, 'plain').view;
    plain.focus();
    plain.dispatch({ selection: { anchor: TABLE.length + 1 } });
    await typeIntoDom(plain, 'x');
    expect(textOf(plain)).toBe(`${TABLE}\nx`);
  });

  it('the first key of a composition below a table puts the blank line in before the composed text', () => {
    const { view } = blockView(`${TABLE}\n`);
    view.dispatch({ selection: { anchor: TABLE.length + 1 } });
    key(view.contentDOM, 'Process');
    expect(textOf(view)).toBe(`${TABLE}\n\n`);
    expect(view.state.selection.main.head).toBe(TABLE.length + 2);
    key(view.contentDOM, 'Process');
    expect(textOf(view)).toBe(`${TABLE}\n\n`);
  });
});

describe('table cell editing', () => {
  it('a press in a cell edits it; Korean typing and Tab write the cell and edit the next', () => {
    const { view } = blockView(`${TABLE}\n`);
    press(cell(view, 1, 0));
    expect(selectedBlock(view.state)?.kind).toBe('table');
    expect(editing()).toBe(cell(view, 1, 0));
    expect(editing()!.getAttribute('contenteditable')).not.toBeNull();
    expect(blocksIn(view)[0]!.classList.contains('mf-table-editing')).toBe(true);
    type('한글 a|b');
    key(editing()!, 'Tab');
    expect(textOf(view)).toBe('| a | b |\n| --- | --- |\n| 한글 a\\|b | 2 |\n');
    expect(cell(view, 1, 0).textContent).toBe('한글 a|b');
    expect(editing()).toBe(cell(view, 1, 1));
  });

  it('Tab in the last cell adds a row and edits its first cell; Shift+Tab in the first header cell does nothing', () => {
    const { view } = blockView(TABLE);
    press(cell(view, 1, 1));
    key(editing()!, 'Tab');
    expect(textOf(view)).toBe(`${TABLE}\n|     |     |`);
    expect(editing()).toBe(cell(view, 2, 0));
    finishCellEdit(null);
    press(cell(view, 0, 0));
    const event = key(editing()!, 'Tab', { shiftKey: true });
    expect([event.defaultPrevented, editing()]).toEqual([true, cell(view, 0, 0)]);
  });

  it('Shift+Enter keeps two lines in a cell; Enter in the last row leaves the table downwards', () => {
    const { view } = blockView(`${TABLE}\n\n뒤`);
    press(cell(view, 1, 1));
    editing()!.innerHTML = '첫<br>둘';
    key(editing()!, 'Enter');
    expect(textOf(view)).toBe('| a | b |\n| --- | --- |\n| 1 | 첫<br>둘 |\n\n뒤');
    expect(isEditingCell()).toBe(false);
    expect(view.state.selection.main.head).toBe(view.state.doc.lineAt(view.state.doc.length).from - 1);
  });

  it('Escape writes and selects; an unchanged cell gets its rendering back', () => {
    const { view } = blockView('| **굵게** |\n|---|');
    press(cell(view, 0, 0));
    expect(editing()!.textContent).toBe('**굵게**');
    key(editing()!, 'Escape');
    expect(cell(view, 0, 0).innerHTML).toBe('<strong class="mf-strong">굵게</strong>');
    expect(selectedBlock(view.state)).not.toBeNull();
  });

  it('a key during a composition does nothing; the cell is written only once the composition ended', () => {
    const { view } = blockView(TABLE);
    const editor = new HostedEditor(view);
    press(cell(view, 1, 0));
    editing()!.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    type('한');
    expect(editor.composing).toBe(true);
    expect(key(editing()!, 'Tab', { isComposing: true }).defaultPrevented).toBe(false);
    expect(editor.state.doc.toString()).toBe(TABLE);
    type('한글');
    editing()!.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '한글' }));
    expect(editor.composing).toBe(false);
    expect(editor.state.doc.toString()).toBe('| a | b |\n| --- | --- |\n| 한글 | 2 |');
  });

  it('a read of the editor text writes the cell first and the edit goes on in the same cell', () => {
    const { view } = blockView(TABLE);
    const editor = new HostedEditor(view);
    press(cell(view, 1, 1));
    type('가나');
    expect(editor.state.doc.toString()).toBe('| a | b |\n| --- | --- |\n| 1 | 가나 |');
    expect(editing()).toBe(cell(view, 1, 1));
    type('가나다');
    key(editing()!, 'Escape');
    expect(textOf(view)).toBe('| a | b |\n| --- | --- |\n| 1 | 가나다 |');
  });

  it('a pause in the typing writes the cell, not during a composition, and the edit goes on', () => {
    vi.useFakeTimers();
    const { view } = blockView(TABLE);
    press(cell(view, 1, 0));
    editing()!.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    type('쉼');
    editing()!.dispatchEvent(new InputEvent('input', { bubbles: true }));
    vi.advanceTimersByTime(CELL_WRITE_BACK_MS + 200);
    expect(textOf(view)).toBe(TABLE);
    editing()!.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true }));
    vi.advanceTimersByTime(100);
    expect(textOf(view)).toBe('| a | b |\n| --- | --- |\n| 쉼 | 2 |');
    expect(editing()).toBe(cell(view, 1, 0));
    vi.useRealTimers();
  });

  it('Ctrl+A in a cell selects the cell text and keeps the edit', () => {
    const { view } = blockView(TABLE);
    press(cell(view, 1, 1));
    expect(key(editing()!, 'a', { ctrlKey: true }).defaultPrevented).toBe(true);
    expect([document.getSelection()!.toString(), editing()]).toEqual(['2', cell(view, 1, 1)]);
  });

  it('Ctrl+S in a cell writes it, selects the table and reaches the editor keys', () => {
    const { view, saved } = blockView(TABLE);
    press(cell(view, 0, 0));
    type('제목');
    const event = key(editing()!, 's', { ctrlKey: true });
    expect(textOf(view)).toBe('| 제목 | b |\n| --- | --- |\n| 1 | 2 |');
    expect(selectedBlock(view.state)).not.toBeNull();
    expect(saved).toHaveBeenCalledTimes(1);
    expect(isEditingCell()).toBe(false);
    // Not consumed: the page's own shortcuts see it too (Ctrl+P prints).
    expect(event.defaultPrevented).toBe(false);
  });

  it('switching to reading mode while a cell is edited keeps what was typed', async () => {
    const { view, modes } = blockView(TABLE);
    press(cell(view, 1, 0));
    type('남김');
    view.dispatch({ effects: modes.reconfigure(modeExtensions('reading')) });
    await Promise.resolve();
    expect(textOf(view)).toBe('| a | b |\n| --- | --- |\n| 남김 | 2 |');
  });
});

describe('the block menu', () => {
  const items = () => [...document.querySelectorAll<HTMLButtonElement>('.mf-block-menu-item')];

  it('offers the source and the table entries; a row goes in below; Escape closes it', () => {
    const { view } = blockView(TABLE);
    press(cell(view, 0, 1), 'contextmenu', { clientX: 10, clientY: 20 });
    const menu = document.querySelector<HTMLElement>('.mf-block-menu')!;
    expect(menu.getAttribute('role')).toBe('menu');
    expect(menu.parentElement).toBe(view.dom);
    expect(items().map((b) => `${b.textContent}${b.disabled ? ' (off)' : ''}`)).toEqual([
      `${SOURCE_ENTRY}Enter`,
      '위에 행 넣기 (off)',
      '아래에 행 넣기',
      '왼쪽에 열 넣기',
      '오른쪽에 열 넣기',
      '행 지우기 (off)',
      '열 지우기',
      '왼쪽 맞춤',
      '가운데 맞춤',
      '오른쪽 맞춤',
    ]);
    expect(menu.querySelectorAll('.mf-block-menu-sep')).toHaveLength(3);
    expect(document.activeElement).toBe(items()[0]);
    items()[2]!.click();
    expect(textOf(view)).toBe('| a | b |\n| --- | --- |\n|     |     |\n| 1 | 2 |');
    expect(document.querySelector('.mf-block-menu')).toBeNull();
    press(cell(view, 1, 0), 'contextmenu');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(document.querySelector('.mf-block-menu')).toBeNull();
    press(cell(view, 1, 0), 'contextmenu');
    window.dispatchEvent(new WheelEvent('wheel'));
    expect(document.querySelector('.mf-block-menu')).toBeNull();
    press(cell(view, 1, 0), 'contextmenu');
    items()[0]!.click();
    expect(openBlockKind(view.state)).toBe('table');
  });

  it('a drag across two columns picks them; centring applies to both and keeps them picked', () => {
    const { view } = blockView('| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |');
    press(cell(view, 1, 0));
    cell(view, 1, 1).dispatchEvent(new MouseEvent('mousemove', { bubbles: true, cancelable: true }));
    window.dispatchEvent(new MouseEvent('mouseup'));
    expect(isEditingCell()).toBe(false);
    expect([...view.contentDOM.querySelectorAll('.mf-cell-picked')].map((c) => c.textContent)).toEqual(['1', '2']);
    press(cell(view, 1, 1), 'contextmenu');
    const centre = items().find((b) => b.textContent === '가운데 맞춤 (2열)')!;
    centre.click();
    expect(textOf(view)).toBe('| a | b | c |\n|:---:|:---:|---|\n| 1 | 2 | 3 |');
    expect([...view.contentDOM.querySelectorAll('.mf-cell-picked')].map((c) => c.textContent)).toEqual(['1', '2']);
  });
});

describe('creating tables', () => {
  it('the picker changes size with the arrows and inserts a table there, editing its first cell', () => {
    const { view } = blockView('앞\n\n뒤');
    openTablePicker(view, 3);
    const picker = view.dom.querySelector<HTMLElement>('.mf-table-picker')!;
    expect([picker.getAttribute('role'), picker.getAttribute('aria-label')]).toEqual(['dialog', '표 크기']);
    expect(picker.querySelectorAll('.mf-table-picker-cell')).toHaveLength(64);
    expect(picker.querySelector('.mf-table-picker-label')!.textContent).toBe('3열 × 3줄');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', cancelable: true }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', cancelable: true }));
    expect(picker.querySelector('.mf-table-picker-label')!.textContent).toBe('2열 × 2줄');
    expect(picker.querySelectorAll('.mf-on')).toHaveLength(4);
    // Typed while the picker is open: the table goes after it, not into it.
    view.dispatch({ changes: { from: 3, insert: '사이' }, userEvent: 'input.type' });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true }));
    expect(textOf(view)).toBe('앞\n\n사이\n\n|     |     |\n| --- | --- |\n|     |     |\n\n뒤');
    expect(view.dom.querySelector('.mf-table-picker')).toBeNull();
    expect(editing()).toBe(cell(view, 0, 0));
  });

  it('a press on a picker cell confirms its size; a press outside closes it', () => {
    const { view } = blockView('');
    openTablePicker(view, 0);
    press(document.body);
    expect(view.dom.querySelector('.mf-table-picker')).toBeNull();
    openTablePicker(view, 0);
    const target = view.dom.querySelector('[data-cols="3"][data-rows="3"]')!;
    target.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    press(target);
    expect(textOf(view)).toBe('|     |     |     |\n| --- | --- | --- |\n|     |     |     |\n|     |     |     |');
    expect(closedBlocks(view.state)).toHaveLength(1);
  });

  it('Enter after a header line adds the delimiter and an empty row and edits its first cell', () => {
    const { view } = blockView('| a | b |');
    view.dispatch({ selection: { anchor: 9 } });
    expect(tableEnter(view)).toBe(true);
    expect(textOf(view)).toBe('| a | b |\n| --- | --- |\n|     |     |');
    expect(editing()).toBe(cell(view, 1, 0));
  });

  it.each<[string, string, number]>([
    ['indented', ' | a | b |', 10],
    ['in a list', '- | a | b |', 11],
    ['cursor before the end', '| a | b |', 8],
    ['a heading', '# | a | b |', 11],
  ])('Enter after a header line is a plain Enter: %s', (_name, doc, at) => {
    const { view } = blockView(doc);
    view.dispatch({ selection: { anchor: at } });
    expect(tableEnter(view)).toBe(false);
  });
});
