import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '../app/store';
import { doc, freshPage } from '../app/testing/core';
import { OUTLINE_DELAY_MS, TEXT_STATS_DELAY_MS, scheduleOutline, scheduleTextStats, trackActiveHeading } from './noteInfo';
import { destroyViews, endComposition, makeView, startComposition } from './testing';

const s = () => appStore.getState();

beforeEach(() => {
  freshPage();
  vi.useFakeTimers();
  s().setDoc(doc('a.md'));
});

afterEach(() => {
  vi.useRealTimers();
  destroyViews();
});

describe('the current heading', () => {
  it.each<[number, number | null]>([
    [0, null],
    [4, null],
    [5, 5],
    [19, 5],
    [20, 20],
    [999, 20],
  ])('at %d is the heading at %j', (position, expected) => {
    s().setTocHeadings([
      { level: 1, title: 'A', position: 5 },
      { level: 2, title: 'B', position: 20 },
    ]);
    s().setTocActivePosition(-1);
    trackActiveHeading(position);
    expect(s().tocActivePosition).toBe(expected);
  });

  it('is set only when it changes', () => {
    s().setTocHeadings([{ level: 1, title: 'A', position: 0 }]);
    const set = vi.spyOn(s(), 'setTocActivePosition');
    trackActiveHeading(3);
    trackActiveHeading(7);
    expect(set).toHaveBeenCalledTimes(1);
  });
});

describe('the outline and statistics timers', () => {
  it('take the outline 180 ms after the last change', () => {
    const view = makeView('# 하나\n');
    scheduleOutline(view);
    vi.advanceTimersByTime(OUTLINE_DELAY_MS - 10);
    view.dispatch({ changes: { from: view.state.doc.length, insert: '## 둘\n' } });
    scheduleOutline(view);
    vi.advanceTimersByTime(OUTLINE_DELAY_MS - 10);
    expect(s().tocHeadings).toEqual([]);
    vi.advanceTimersByTime(10);
    expect(s().tocHeadings.map((h) => h.title)).toEqual(['하나', '둘']);
  });

  it('count the note and the selection, and wait out a composition', () => {
    const view = makeView('---\na: b\n---\n가 나다');
    view.dispatch({ selection: { anchor: 0, head: 3 } });
    startComposition(view);
    scheduleTextStats(view);
    vi.advanceTimersByTime(TEXT_STATS_DELAY_MS);
    expect(s().textStats).toBeNull();
    endComposition(view);
    vi.advanceTimersByTime(TEXT_STATS_DELAY_MS);
    expect(s().textStats).toEqual({
      doc: { chars: 4, charsNoSpace: 3, words: 2 },
      selection: { chars: 3, charsNoSpace: 3, words: 1 },
    });
  });
});
