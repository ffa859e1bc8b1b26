import { CompletionContext, acceptCompletion, currentCompletions, startCompletion } from '@codemirror/autocomplete';
import { EditorState, type Extension } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorExtensions, modeExtensions } from '../assembly';
import { attachFileFacet, plainModeFacet } from '../facets';
import { markdownSupport } from '../markdown/language';
import { closeTablePicker } from '../tables';
import { destroyViews, makeView, typeText } from '../testing';
import { SlashCommands, slashCompletionSource } from './slashMenu';

// jsdom lays nothing out; the list and the table picker ask where the cursor is.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

afterEach(() => {
  closeTablePicker();
  vi.useRealTimers();
  destroyViews();
});

const TEN = SlashCommands.map((c) => c.label).filter((label) => label !== '그림·파일 붙이기');

function stateAt(doc: string, extensions: Extension = []): EditorState {
  const at = doc.indexOf('¦');
  const text = doc.replace('¦', '');
  return EditorState.create({ doc: text, selection: { anchor: at < 0 ? text.length : at }, extensions: [markdownSupport(), extensions] });
}

const ask = (state: EditorState) => slashCompletionSource(new CompletionContext(state, state.selection.main.head, false));

describe('what the slash menu offers', () => {
  it.each<[string, string, string[] | null]>([
    ['"/" at a line start offers the ten entries in table order', '/', TEN],
    ['"/" after indentation opens it too', '  \t/', TEN],
    ['text after the cursor does not matter', '/¦ 뒤', TEN],
    ['"/" after other text opens nothing', '앞 /', null],
    ['a space after the query closes it', '/제목 ', null],
    ['a second slash closes it', '/제/', null],
    ['on the second line', '첫 줄\n/표', TEN],
  ])('%s', (_name, doc, expected) => {
    expect(ask(stateAt(doc))?.options.map((o) => o.label) ?? null).toEqual(expected);
  });

  it('the range runs from after the slash to the cursor; boosts count down from 11', () => {
    const result = ask(stateAt('첫\n  /표¦'))!;
    expect([result.from, result.to]).toEqual([5, 6]);
    expect(result.options.map((o) => o.boost)).toEqual([11, 10, 9, 8, 7, 6, 5, 4, 3, 2]);
    expect(result.options.map((o) => o.detail)).toEqual(['[[ ]]', '-', '#', '##', '###', '- [ ]', '>', '```', '| |', '---']);
  });

  it('with an attach function the eleven entries count from 11 down to 1', () => {
    const result = ask(stateAt('/', attachFileFacet.of(() => undefined)))!;
    expect(result.options.map((o) => o.label)).toEqual(SlashCommands.map((c) => c.label));
    expect(result.options.at(-1)!.boost).toBe(1);
  });

  it('answers nothing in plain mode', () => {
    expect(ask(stateAt('/', plainModeFacet.of(true)))).toBeNull();
  });
});

function editor(doc: string, extensions: Extension = []): EditorView {
  const view = makeView(doc, [editorExtensions(), extensions]);
  view.dispatch({ selection: { anchor: doc.length } });
  return view;
}

const labels = (view: EditorView) => currentCompletions(view.state).map((c) => c.label);

function cursorText(view: EditorView): string {
  const { from, to } = view.state.selection.main;
  const doc = view.state.doc.toString();
  return from === to ? `${doc.slice(0, from)}¦${doc.slice(from)}` : `${doc.slice(0, from)}«${doc.slice(from, to)}»${doc.slice(to)}`;
}

/** Types the text, waits for the list, and answers its labels. */
async function typeAndWait(view: EditorView, text: string): Promise<string[]> {
  for (const ch of text) typeText(view, ch);
  await vi.advanceTimersByTimeAsync(200);
  return labels(view);
}

async function choose(view: EditorView, label: string): Promise<void> {
  const index = labels(view).indexOf(label);
  expect(index).toBeGreaterThanOrEqual(0);
  for (let i = 0; i < index; i += 1) pressKey(view, 'ArrowDown', 40);
  await vi.advanceTimersByTimeAsync(100);
  expect(acceptCompletion(view)).toBe(true);
}

function pressKey(view: EditorView, key: string, keyCode: number, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, keyCode, bubbles: true, cancelable: true, ...init });
  view.contentDOM.dispatchEvent(event);
  return event;
}

describe('the slash menu in the editor', () => {
  it('typing "/" lists every entry; Korean letters filter and rank them', async () => {
    vi.useFakeTimers();
    const view = editor('');
    expect(await typeAndWait(view, '/')).toEqual(TEN);
    expect(await typeAndWait(view, '제목')).toEqual(['제목 1', '제목 2', '제목 3']);
    expect(await typeAndWait(view, ' ')).toEqual([]);
  });

  it.each<[string, string, string, string]>([
    ['목록', '', '목록', '- ¦'],
    ['제목 2 after indentation', '  ', '제목 2', '  ## ¦'],
    ['체크박스', '', '체크박스', '- [ ] ¦'],
    ['인용', '앞\n', '인용', '앞\n> ¦'],
    ['코드블록 puts the cursor on the middle line', '', '코드블록', '```\n¦\n```'],
    ['구분선 on the first line', '', '구분선', '---\n¦'],
    ['구분선 below a line with text gets a blank line above', '앞\n', '구분선', '앞\n\n---\n¦'],
    ['구분선 below a blank line', '앞\n\n', '구분선', '앞\n\n---\n¦'],
  ])('%s', async (_name, doc, label, expected) => {
    vi.useFakeTimers();
    const view = editor(doc);
    await typeAndWait(view, '/');
    await choose(view, label);
    expect(cursorText(view)).toBe(expected);
    expect(labels(view)).toEqual([]);
  });

  it('Enter applies the first entry; Tab does not', async () => {
    vi.useFakeTimers();
    const view = editor('');
    await typeAndWait(view, '/제목');
    await vi.advanceTimersByTimeAsync(100);
    pressKey(view, 'Enter', 13);
    expect(cursorText(view)).toBe('# ¦');
    const other = editor('');
    await typeAndWait(other, '/제목');
    await vi.advanceTimersByTimeAsync(100);
    pressKey(other, 'Tab', 9);
    expect(other.state.doc.toString()).toBe('  /제목');
  });

  it('"노트 링크" leaves "[[]]" with the cursor inside, and no list without note names', async () => {
    vi.useFakeTimers();
    const view = editor('');
    await typeAndWait(view, '/노트');
    await choose(view, '노트 링크');
    await vi.advanceTimersByTimeAsync(200);
    expect(cursorText(view)).toBe('[[¦]]');
    expect(labels(view)).toEqual([]);
  });

  it('"그림·파일 붙이기" hands the slash position to the attach function', async () => {
    vi.useFakeTimers();
    const calls: number[] = [];
    const view = editor('앞\n', attachFileFacet.of((_view, at) => calls.push(at)));
    await typeAndWait(view, '/그림');
    await choose(view, '그림·파일 붙이기');
    expect(cursorText(view)).toBe('앞\n¦');
    expect(calls).toEqual([2]);
  });

  it('"표" opens the table size picker at the slash', async () => {
    vi.useFakeTimers();
    const view = editor('위\n');
    expect((await typeAndWait(view, '/표'))[0]).toBe('표');
    await choose(view, '표');
    expect(cursorText(view)).toBe('위\n¦');
    expect(view.dom.querySelector('.mf-table-picker[aria-label="표 크기"]')).not.toBeNull();
  });

  it('opens nothing in reading or plain mode, even when asked', async () => {
    vi.useFakeTimers();
    for (const mode of ['reading', 'plain']) {
      const view = makeView('/', [editorExtensions(), modeExtensions(mode)]);
      view.dispatch({ selection: { anchor: 1 } });
      startCompletion(view);
      await vi.advanceTimersByTimeAsync(200);
      expect(labels(view)).toEqual([]);
    }
  });

  // The input method writes into the DOM and announces it, as in the window; the editor
  // reads it back from there.
  async function composeAtCursor(view: EditorView, steps: readonly string[]): Promise<void> {
    const selection = document.getSelection()!;
    const node = selection.focusNode as Text;
    const offset = selection.focusOffset;
    const content = view.contentDOM;
    content.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));
    let composed = '';
    for (const text of steps) {
      const init = { bubbles: true, inputType: 'insertCompositionText', data: text, isComposing: true };
      content.dispatchEvent(new InputEvent('beforeinput', init));
      node.replaceData(offset, composed.length, text);
      composed = text;
      selection.collapse(node, offset + text.length);
      content.dispatchEvent(new CompositionEvent('compositionupdate', { bubbles: true, data: text }));
      content.dispatchEvent(new InputEvent('input', init));
      await sleep(30);
    }
  }

  const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  const endComposition = (view: EditorView, data: string) =>
    view.contentDOM.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data }));

  it.each<[string, boolean]>([
    ['before the composition ends', true],
    ['right after the composition ended', false],
  ])('"/표" typed with an input method: Enter %s picks nothing; the next Enter picks "표"', async (_name, enterFirst) => {
    const view = editor('위\n');
    view.focus();
    typeText(view, '/');
    await sleep(150);
    expect(labels(view)).toEqual(TEN);
    await composeAtCursor(view, ['ㅍ', '표']);
    expect(view.state.doc.toString()).toBe('위\n/표');
    // The Enter that ends the composition: its key code says an input method has it.
    const composingEnter = () => pressKey(view, 'Enter', 229, { isComposing: enterFirst });
    if (enterFirst) {
      composingEnter();
      endComposition(view, '표');
    } else {
      endComposition(view, '표');
      composingEnter();
    }
    expect(view.state.doc.toString()).toBe('위\n/표');
    await sleep(200);
    expect(labels(view)).toEqual(['표']);
    pressKey(view, 'Enter', 13);
    expect(cursorText(view)).toBe('위\n¦');
    expect(view.dom.querySelector('.mf-table-picker')).not.toBeNull();
  });
});
