import { EditorState, type Transaction, type TransactionSpec } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { destroyViews, endComposition, makeView, startComposition } from './testing';
import { COMPOSITION_SETTLE_MS, DEFAULT_TYPEWRITER_MARGIN, keepsCursorInPlace, typewriterExtension } from './typewriter';

afterEach(() => {
  vi.useRealTimers();
  destroyViews();
});

describe('which transactions keep the cursor in place', () => {
  const state = EditorState.create({ doc: '첫 줄\n둘째 줄' });
  it.each<[string, TransactionSpec, boolean]>([
    ['typing', { changes: { from: 0, insert: '가' }, userEvent: 'input.type' }, true],
    ['text being composed', { changes: { from: 0, insert: '가' }, userEvent: 'input.type.compose' }, false],
    ['a paste', { changes: { from: 0, insert: '가' }, userEvent: 'input.paste' }, true],
    ['deleting', { changes: { from: 0, to: 1 }, userEvent: 'delete.backward' }, true],
    ['undo', { changes: { from: 0, to: 1 }, userEvent: 'undo' }, true],
    ['redo', { changes: { from: 0, insert: '가' }, userEvent: 'redo' }, true],
    ['a drop', { changes: { from: 0, insert: '가' }, userEvent: 'move.drop' }, false],
    ['a change without a user event', { changes: { from: 0, insert: '가' } }, false],
    ['a keyboard move', { selection: { anchor: 5 }, userEvent: 'select' }, true],
    ['a pointer move', { selection: { anchor: 5 }, userEvent: 'select.pointer' }, false],
    ['a move without a user event', { selection: { anchor: 5 } }, false],
    ['nothing', { userEvent: 'select' }, false],
  ])('%s: %s', (_name, spec, expected) => {
    expect(keepsCursorInPlace(state.update(spec))).toBe(expected);
  });
});

describe('typewriter mode', () => {
  const TEXT = Array.from({ length: 40 }, (_, i) => `${i + 1}번째 줄`).join('\n');

  function typewriterView(extra = EditorState.readOnly.of(false)) {
    const seen: Transaction[] = [];
    const view = makeView(TEXT, [typewriterExtension(true), extra, EditorView.updateListener.of((u) => seen.push(...u.transactions))]);
    return { view, seen };
  }
  /** The margins of the scroll requests the transactions carried. */
  const scrolls = (seen: Transaction[]) =>
    seen.flatMap((tr) => tr.effects.map((e) => e.value as { y?: string; yMargin?: number }).filter((v) => v?.yMargin !== undefined));

  it('scrolls to the head with the nearest alignment and a margin of 240 px before any measurement', () => {
    const { view, seen } = typewriterView();
    expect(view.dom.classList.contains('mf-typewriter')).toBe(true);
    view.dispatch({ changes: { from: 0, insert: '가' }, selection: { anchor: 1 }, userEvent: 'input.type' });
    view.dispatch({ selection: { anchor: 30 }, userEvent: 'select.pointer' });
    view.dispatch({ selection: { anchor: 40 }, userEvent: 'select' });
    expect(scrolls(seen)).toEqual([
      expect.objectContaining({ y: 'nearest', yMargin: DEFAULT_TYPEWRITER_MARGIN }),
      expect.objectContaining({ y: 'nearest', yMargin: DEFAULT_TYPEWRITER_MARGIN }),
    ]);
    expect(DEFAULT_TYPEWRITER_MARGIN).toBe(240);
  });

  it('keeps a third of the measured scroller height', () => {
    const { view, seen } = typewriterView();
    Object.defineProperty(view.scrollDOM, 'clientHeight', { configurable: true, value: 601 });
    view.requestMeasure();
    (view as unknown as { measure(): void }).measure();
    view.dispatch({ selection: { anchor: 40 }, userEvent: 'select' });
    expect(scrolls(seen).map((s) => s.yMargin)).toEqual([200]);
  });

  it('a read-only editor never scrolls on its own; switched off there is no class', () => {
    const { view, seen } = typewriterView(EditorState.readOnly.of(true));
    view.dispatch({ selection: { anchor: 40 }, userEvent: 'select' });
    expect(scrolls(seen)).toEqual([]);
    const off = makeView(TEXT, typewriterExtension(false));
    expect(off.dom.classList.contains('mf-typewriter')).toBe(false);
  });

  it('brings the cursor back 30 ms after a composition ends, not while another one runs', () => {
    vi.useFakeTimers();
    const { view, seen } = typewriterView();
    startComposition(view);
    endComposition(view);
    vi.advanceTimersByTime(COMPOSITION_SETTLE_MS - 1);
    expect(scrolls(seen)).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(scrolls(seen)).toHaveLength(1);
    endComposition(view);
    Object.defineProperty(view, 'composing', { configurable: true, get: () => true });
    vi.advanceTimersByTime(COMPOSITION_SETTLE_MS);
    expect(scrolls(seen)).toHaveLength(1);
  });
});
