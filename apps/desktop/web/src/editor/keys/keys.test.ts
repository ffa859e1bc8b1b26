import { currentCompletions } from '@codemirror/autocomplete';
import { forceParsing, syntaxTree, syntaxTreeAvailable } from '@codemirror/language';
import { EditorSelection, EditorState, Transaction, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorExtensions, modeExtensions } from '../assembly';
import { wikilinkCandidatesFacet } from '../facets';
import { destroyViews, makeView, startComposition } from '../testing';
import { toggleInlineMarker } from './formatting';

// jsdom lays nothing out; the completion list asks where the cursor is.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

afterEach(() => {
  vi.useRealTimers();
  destroyViews();
});

// "¦" is the cursor; "«" and "»" enclose a selection from anchor to head ("»…«" runs backward).
function parse(marked: string): { doc: string; selection: EditorSelection } {
  const ranges = [];
  let doc = '';
  let opened: { mark: string; at: number } | null = null;
  for (const ch of marked) {
    if (ch === '¦') {
      ranges.push(EditorSelection.cursor(doc.length));
    } else if (ch === '«' || ch === '»') {
      if (opened === null) opened = { mark: ch, at: doc.length };
      else {
        ranges.push(
          opened.mark === '«' ? EditorSelection.range(opened.at, doc.length) : EditorSelection.range(doc.length, opened.at),
        );
        opened = null;
      }
    } else {
      doc += ch;
    }
  }
  return { doc, selection: EditorSelection.create(ranges.length > 0 ? ranges : [EditorSelection.cursor(doc.length)]) };
}

function show(state: EditorState): string {
  const marks: [number, string][] = [];
  for (const r of state.selection.ranges) {
    if (r.empty) marks.push([r.head, '¦']);
    else marks.push([r.from, r.anchor < r.head ? '«' : '»'], [r.to, r.anchor < r.head ? '»' : '«']);
  }
  let text = state.doc.toString();
  for (const [at, mark] of marks.sort((a, b) => b[0] - a[0])) text = text.slice(0, at) + mark + text.slice(at);
  return text;
}

function editor(marked: string, extensions: Extension = [], mode = 'editing'): EditorView {
  const { doc, selection } = parse(marked);
  const view = makeView(doc, [editorExtensions(), modeExtensions(mode), extensions]);
  view.dispatch({ selection });
  // Into the view's state, not only its parser: the keys read the state's tree.
  forceParsing(view, view.state.doc.length, 5000);
  return view;
}

const KEYS: Record<string, KeyboardEventInit> = {
  'Mod-b': { key: 'b', ctrlKey: true },
  'Mod-i': { key: 'i', ctrlKey: true },
  'Mod-k': { key: 'k', ctrlKey: true },
  Tab: { key: 'Tab', keyCode: 9 },
  'Shift-Tab': { key: 'Tab', keyCode: 9, shiftKey: true },
  Enter: { key: 'Enter', keyCode: 13 },
  Backspace: { key: 'Backspace', keyCode: 8 },
  'Mod-z': { key: 'z', ctrlKey: true },
};

/** A key press as it reaches the editor's own key handling. */
function press(view: EditorView, name: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...KEYS[name], ...init });
  view.contentDOM.dispatchEvent(event);
  return event;
}

type Case = [string, string, string, string];

describe('keys: (document, selection, key) → (document, selection)', () => {
  it.each<Case>([
    ['Mod-b wraps a Korean word', '이 «단어»는', 'Mod-b', '이 **«단어»**는'],
    ['Mod-b again unwraps it', '이 **«단어»**는', 'Mod-b', '이 «단어»는'],
    ['Mod-b unwraps a selection that holds its markers', '«**굵게**»', 'Mod-b', '«굵게»'],
    ['Mod-b keeps a backward selection backward', '»단어«', 'Mod-b', '**»단어«**'],
    ['Mod-b with the cursor between two pairs removes both', '앞 **¦** 뒤', 'Mod-b', '앞 ¦ 뒤'],
    ['Mod-b with a cursor elsewhere puts two pairs around it', '앞 ¦', 'Mod-b', '앞 **¦**'],
    ['Mod-b takes three stars as bold and italic', '***«둘 다»***', 'Mod-b', '*«둘 다»*'],
    ['Mod-i wraps', '«기울임»', 'Mod-i', '*«기울임»*'],
    ['Mod-i unwraps', '*«기울임»*', 'Mod-i', '«기울임»'],
    ['Mod-i unwraps a selection that holds its markers', '«*기울임*»', 'Mod-i', '«기울임»'],
    ['Mod-i between bold markers adds a third star', '**«굵게»**', 'Mod-i', '***«굵게»***'],
    ['Mod-i again takes the third star away', '***«굵게»***', 'Mod-i', '**«굵게»**'],
    ['Mod-i does not take a selected bold pair for italic', '«**굵게**»', 'Mod-i', '*«**굵게**»*'],
    ['Mod-k makes the selection a wikilink', '«다른 노트»를 본다', 'Mod-k', '[[다른 노트]]¦를 본다'],
    ['Mod-k over two lines does nothing', '«가\n나»', 'Mod-k', '«가\n나»'],
    ['Mod-k over a bracket does nothing', '«a]b»', 'Mod-k', '«a]b»'],

    ['Tab moves an item under the one before and closes the gap', '1. 가\n2. ¦나\n3. 다', 'Tab', '1. 가\n   1. ¦나\n2. 다'],
    ['Shift-Tab puts it back', '1. 가\n   1. ¦나\n2. 다', 'Shift-Tab', '1. 가\n2. ¦나\n3. 다'],
    ['Tab carries the nested lines along', '1. 가\n2. ¦나\n   1. 속\n3. 다', 'Tab', '1. 가\n   1. ¦나\n      1. 속\n2. 다'],
    ['Tab continues the nested list of the item before', '1. 가\n   1. 속\n2. ¦나\n3. 다', 'Tab', '1. 가\n   1. 속\n   2. ¦나\n2. 다'],
    ['Tab in a uniform list keeps 1 and renumbers nothing', '1. 가\n1. ¦나\n1. 다', 'Tab', '1. 가\n   1. ¦나\n1. 다'],
    ['Tab with a selection on the item line', '1. 가\n2. «나»', 'Tab', '1. 가\n   1. «나»'],
    ['Tab lines a wide marker up with the text before', '9.  가\n10. ¦나', 'Tab', '9.  가\n    1. ¦나'],
    ['Tab on the first item indents by two spaces', '1. ¦가\n2. 나', 'Tab', '  1. ¦가\n2. 나'],
    ['Tab on a continuation line indents by two spaces', '1. 가\n   ¦이어서', 'Tab', '1. 가\n     ¦이어서'],
    ['Tab on an item with tab-indented lines indents by two spaces', '1. 가\n2. ¦나\n\t이어서', 'Tab', '1. 가\n  2. ¦나\n\t이어서'],
    ['Tab on a bullet item indents by two spaces', '- 가\n- ¦나', 'Tab', '- 가\n  - ¦나'],
    ['Shift-Tab renumbers the outer list and restarts the inner one', '1. 가\n   1. ¦나\n   2. 다\n2. 라', 'Shift-Tab', '1. 가\n2. ¦나\n   1. 다\n3. 라'],
    ['Shift-Tab out of a uniform outer list takes the parent number', '1. 가\n   1. ¦나\n1. 다', 'Shift-Tab', '1. 가\n1. ¦나\n1. 다'],
    ['Shift-Tab under a bullet item numbers the item 1', '- 가\n  1. 나\n  2. ¦다', 'Shift-Tab', '- 가\n  1. 나\n1. ¦다'],
    ['Shift-Tab on a top-level item falls back to dedenting', '  1. 가\n  2. ¦나', 'Shift-Tab', '  1. 가\n2. ¦나'],

    ['Enter continues a numbered list', '1. 하나¦', 'Enter', '1. 하나\n2. ¦'],
    ['Enter inside a numbered list renumbers the rest', '1. 하나¦\n2. 둘', 'Enter', '1. 하나\n2. ¦\n3. 둘'],
    ['Enter on an emptied item ends it and renumbers the rest', '1. 가\n2. 나\n3. ¦\n4. 라', 'Enter', '1. 가\n2. 나\n¦\n3. 라'],
    ['Enter continues a bullet list', '- 가¦', 'Enter', '- 가\n- ¦'],
    ['Enter continues a task list unchecked', '- [x] 끝¦', 'Enter', '- [x] 끝\n- [ ] ¦'],
    ['Enter continues a quote', '> 인용¦', 'Enter', '> 인용\n> ¦'],
    ['Backspace turns a marker into the item before’s indentation', '1. 가\n2. ¦', 'Backspace', '1. 가\n   ¦'],
    ['Backspace deletes a lone marker', '- ¦', 'Backspace', '¦'],
    ['Backspace on the line an ended item left joins the list again', '1. 가\n2. 나\n¦\n3. 라', 'Backspace', '1. 가\n2. 나¦\n3. 라'],
  ])('%s', (_name, before, key, after) => {
    const view = editor(before);
    press(view, key);
    expect(show(view.state)).toBe(after);
  });

  // A busy machine: the parse of the last edit ran out of its time budget before it reached the
  // cursor's line, or right after it, and the key comes before the background parse caught up.
  // The clock jumps once the parse has looked at it `free` times.
  function editedWithParseStopped(before: string, typed: string, stopped: 'before' | 'after'): EditorView {
    for (let free = 0; free < 100; free += 1) {
      const view = editor(before);
      let now = Date.now();
      let looks = 0;
      const clock = vi.spyOn(Date, 'now').mockImplementation(() => (looks++ < free ? now : (now += 1000)));
      view.dispatch(view.state.replaceSelection(typed), { userEvent: 'input.type' });
      clock.mockRestore();
      const lineEnd = view.state.doc.lineAt(view.state.selection.main.head).to;
      const reached = syntaxTree(view.state).length;
      if (syntaxTreeAvailable(view.state)) break;
      if ((reached > lineEnd) === (stopped === 'after')) return view;
    }
    throw new Error(`no parse stopped ${stopped} the cursor's line`);
  }

  it.each<[string, string, string, 'before' | 'after', string, string]>([
    ['Enter continues the list', '1. 하나\n2. ¦', '둘', 'before', 'Enter', '1. 하나\n2. 둘\n3. ¦'],
    ['Enter on an emptied item ends it', '1. 가\n2. 나\n3. «다»\n4. 라', '', 'before', 'Enter', '1. 가\n2. 나\n¦\n3. 라'],
    ['Enter on an emptied item renumbers the rest', '1. 가\n2. 나\n3. «다»\n4. 라', '', 'after', 'Enter', '1. 가\n2. 나\n¦\n3. 라'],
    ['Backspace turns a marker into indentation', '1. 가\n¦', '2. ', 'before', 'Backspace', '1. 가\n   ¦'],
  ])('%s right after an edit whose parse stopped short', (_name, before, typed, stopped, key, after) => {
    const view = editedWithParseStopped(before, typed, stopped);
    press(view, key);
    expect(show(view.state)).toBe(after);
  });

  it('the formatting keys never let the browser act, even when they decline', () => {
    const view = editor('«가\n나»');
    expect(press(view, 'Mod-k').defaultPrevented).toBe(true);
    expect(press(view, 'Mod-b').defaultPrevented).toBe(true);
  });

  it('one formatting key is one undo step with the user event "input.format"', () => {
    const events: string[] = [];
    const view = editor('이 «단어»', EditorView.updateListener.of((u) => {
      for (const tr of u.transactions) if (tr.docChanged) events.push(tr.annotation(Transaction.userEvent) ?? '');
    }));
    press(view, 'Mod-b');
    expect(events).toEqual(['input.format']);
    press(view, 'Mod-z');
    expect(show(view.state)).toBe('이 «단어»');
  });

  it('in reading mode the formatting keys and Tab change nothing', () => {
    for (const key of ['Mod-b', 'Mod-i', 'Mod-k', 'Tab']) {
      const view = editor('1. 가\n2. «나»', [], 'reading');
      press(view, key);
      expect(view.state.doc.toString()).toBe('1. 가\n2. 나');
    }
  });

  it('Mod-b toggles every selection range on its own, in one step', () => {
    const { doc, selection } = parse('«가» **«나»** ¦');
    const state = EditorState.create({ doc, selection, extensions: EditorState.allowMultipleSelections.of(true) });
    const tr = state.update(toggleInlineMarker(state, '**'));
    expect(show(tr.state)).toBe('**«가»** «나» **¦**');
  });

  it('Mod-k on an empty selection opens the note names between the brackets', async () => {
    vi.useFakeTimers();
    const view = makeView('본문 ', [editorExtensions(), wikilinkCandidatesFacet.of(['회의록'])]);
    view.dispatch({ selection: { anchor: 3 } });
    press(view, 'Mod-k');
    expect(show(view.state)).toBe('본문 [[¦]]');
    await vi.advanceTimersByTimeAsync(200);
    expect(currentCompletions(view.state).map((c) => c.label)).toEqual(['회의록']);
  });

  it('Tab during an input-method composition leaves the ordered item and indents the line', () => {
    const view = editor('1. 가\n2. ¦나');
    startComposition(view);
    press(view, 'Tab', { isComposing: true });
    expect(view.state.doc.toString()).toBe('1. 가\n  2. 나');
  });
});
