import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { autosavePlugin, isComposing } from './autosave';
import { destroyViews, endComposition, makeView, startComposition, typeText } from './testing';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  destroyViews();
  vi.useRealTimers();
});

function editorWithAutosave(delayMs = 1000) {
  const onSave = vi.fn();
  const view = makeView('', autosavePlugin({ delayMs, onSave }));
  return { view, onSave };
}

describe('autosave', () => {
  it('asks once, one delay after the last change, and never while changes keep coming', () => {
    const { view, onSave } = editorWithAutosave();
    for (const letter of ['가', '나', '다', '라', '마']) {
      typeText(view, letter);
      vi.advanceTimersByTime(900);
    }
    expect(onSave).not.toHaveBeenCalled();
    vi.advanceTimersByTime(99);
    expect(onSave).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onSave).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10_000);
    expect(onSave).toHaveBeenCalledTimes(1);
  });

  it('is not restarted by a change of the selection alone', () => {
    const { view, onSave } = editorWithAutosave();
    typeText(view, '한글');
    vi.advanceTimersByTime(600);
    view.dispatch({ selection: { anchor: 0 } });
    vi.advanceTimersByTime(400);
    expect(onSave).toHaveBeenCalledTimes(1);
  });

  it('waits out a composition and asks within 50 ms of its end', () => {
    const { view, onSave } = editorWithAutosave();
    typeText(view, 'ㅎ');
    startComposition(view);
    expect(isComposing(view)).toBe(true);
    vi.advanceTimersByTime(1000 + 3000);
    expect(onSave).not.toHaveBeenCalled();
    endComposition(view);
    expect(isComposing(view)).toBe(false);
    vi.advanceTimersByTime(50);
    expect(onSave).toHaveBeenCalledTimes(1);
  });

  it('drops the pending request when the editor gets a new state or is destroyed', () => {
    const { view, onSave } = editorWithAutosave();
    typeText(view, 'a');
    view.setState(EditorState.create({ doc: 'other' }));
    vi.advanceTimersByTime(5000);
    expect(onSave).not.toHaveBeenCalled();

    const second = editorWithAutosave();
    typeText(second.view, 'b');
    second.view.destroy();
    vi.advanceTimersByTime(5000);
    expect(second.onSave).not.toHaveBeenCalled();
  });
});
