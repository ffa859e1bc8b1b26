import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { annotationEffect, annotationExtension, annotationRanges, type AnnotationMark } from './annotations';
import { destroyViews, makeView, typeText } from './testing';

afterEach(destroyViews);

const mark = (id: string, from: number, to: number, active = false): AnnotationMark => ({ id, from, to, active });

function marked(doc: string, marks: AnnotationMark[]) {
  const state = EditorState.create({ doc, extensions: annotationExtension() });
  return state.update({ effects: annotationEffect.of(marks) }).state;
}

describe('annotation highlights', () => {
  it.each<[string, AnnotationMark[], string[]]>([
    ['a mark inside the text', [mark('a', 1, 3)], ['a 1-3']],
    ['a mark reaching the very end', [mark('a', 2, 5)], ['a 2-5']],
    ['a mark beyond the end is not shown', [mark('a', 2, 6)], []],
    ['a mark of zero length is not shown', [mark('a', 2, 2)], []],
    ['a mark running backwards is not shown', [mark('a', 3, 1)], []],
    ['a mark starting below 0 is not shown', [mark('a', -1, 2)], []],
    ['marks given out of order are sorted', [mark('b', 3, 5), mark('a', 0, 2)], ['a 0-2', 'b 3-5']],
    ['overlapping marks both show', [mark('a', 0, 4), mark('b', 2, 5)], ['a 0-4', 'b 2-5']],
  ])('%s', (_name, marks, expected) => {
    const ranges = annotationRanges(marked('가나다라마', marks));
    expect(ranges.map((r) => `${r.id} ${r.from}-${r.to}`)).toEqual(expected);
  });

  it('the active mark carries the second class; the last effect of a transaction wins', () => {
    const state = EditorState.create({ doc: 'abcdef', extensions: annotationExtension() });
    const next = state.update({
      effects: [annotationEffect.of([mark('old', 0, 1)]), annotationEffect.of([mark('a', 1, 2), mark('b', 3, 4, true)])],
    }).state;
    expect(annotationRanges(next).map((r) => [r.id, r.active])).toEqual([
      ['a', false],
      ['b', true],
    ]);
  });

  it('typing inside a highlight keeps it on the moved text until the next list; an empty list clears it', () => {
    const view = makeView('앞 고른 글 뒤', annotationExtension());
    view.dispatch({ effects: annotationEffect.of([mark('a', 2, 6)]) });
    view.dispatch({ selection: { anchor: 0 } });
    typeText(view, '새 ');
    view.dispatch({ selection: { anchor: 6 } });
    typeText(view, '더');
    expect(annotationRanges(view.state).map((r) => view.state.sliceDoc(r.from, r.to))).toEqual(['고른더 글']);
    view.dispatch({ effects: annotationEffect.of([]) });
    expect(annotationRanges(view.state)).toEqual([]);
  });

  it('the passage is drawn with the class and the id; a click on it reports the id and still moves the cursor', () => {
    const onClick = vi.fn();
    const view = makeView('one two three', annotationExtension(onClick));
    view.dispatch({ effects: annotationEffect.of([mark('01J', 4, 7, true)]) });
    const element = view.contentDOM.querySelector<HTMLElement>('[data-annotation]')!;
    expect(element.textContent).toBe('two');
    expect(element.className).toBe('mf-annotation mf-annotation-active');
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true });
    element.firstChild!.dispatchEvent(event);
    expect(onClick).toHaveBeenCalledWith('01J', event);
    expect(event.defaultPrevented).toBe(false);
    const plain = view.contentDOM.querySelector('.cm-line')!;
    plain.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
