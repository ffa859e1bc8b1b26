import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStore } from '../app/store';
import { doc, freshPage } from '../app/testing/core';
import { Text } from '@codemirror/state';
import { PIECES_FROM_CHARS } from '../app/bridge';
import { frontmatterRange } from './markdown/scanners';
import {
  OUTLINE_DELAY_MS,
  TEXT_STATS_DELAY_MS,
  frontMatterEnd,
  scheduleOutline,
  scheduleTextStats,
  takeOutline,
  trackActiveHeading,
} from './noteInfo';
import { OUTLINE_SLICE_LINES, outlineOf, outlineSteps } from './outline';
import { COUNT_SLICE_CHARS, countPieces, countText, drain } from './textCount';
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

describe('a long note, outlined and counted a slice at a time', () => {
  // More lines than one slice of the outline and more characters than one slice of the
  // count: headings, a fence, a setext heading on a slice's edge, decomposed Hangul and
  // an emoji on the lines, a front matter.
  const lines = ['---', 'title: 긴 노트', '---'];
  while (lines.length < OUTLINE_SLICE_LINES * 2 + 500) {
    const n = lines.length;
    if (n === OUTLINE_SLICE_LINES - 1) lines.push('경계의 제목', '======');
    else if (n % 997 === 0) lines.push(`## 제목 ${n}`);
    else if (n % 1499 === 0) lines.push('```', '# 코드 안', '```');
    else lines.push(`줄 ${n} \u1100\u1161\u11a8 나무 😀 ${'가나다 '.repeat(40)}`);
  }
  const text = lines.join('\n');

  it('finds the outline, the counts and the front matter of the whole text', () => {
    expect(text.length).toBeGreaterThan(COUNT_SLICE_CHARS * 2);
    const docText = Text.of(lines);
    expect(drain(outlineSteps(docText.iterLines(), frontMatterEnd(docText)))).toEqual(outlineOf(text));
    expect(outlineOf(text).some((heading) => heading.title === '경계의 제목')).toBe(true);
    const front = frontmatterRange(text)!.to;
    expect(frontMatterEnd(docText)).toBe(front);
    expect(drain(countPieces(docText.iterRange(front + 1)))).toEqual(countText(text));
    for (const other of ['---', '---\nx', '---\nx\n...\ny', 'x\n---\n---', '']) {
      expect(frontMatterEnd(Text.of(other.split('\n')))).toBe(frontmatterRange(other)?.to ?? null);
    }
  });

  it('in the editor: the outline and the counts arrive after their slices; a newer change drops an older run', async () => {
    const long = `${text}\n${'나'.repeat(PIECES_FROM_CHARS)}`;
    const view = makeView(long);
    takeOutline(view);
    expect(s().tocHeadings).toEqual([]);
    await vi.advanceTimersByTimeAsync(0);
    await vi.waitFor(() => expect(s().tocHeadings).toEqual(outlineOf(long)));
    scheduleTextStats(view, 0);
    await vi.advanceTimersByTimeAsync(0);
    // A change before the counts are done: the counts shown are those of the new text.
    view.dispatch({ changes: { from: long.length, insert: ' 끝' } });
    scheduleTextStats(view, 0);
    await vi.advanceTimersByTimeAsync(0);
    await vi.waitFor(() => expect(s().textStats?.doc).toEqual(countText(`${long} 끝`)));
  });
});
