import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorView } from '@codemirror/view';
import { annotationExtension, annotationRanges } from '../editor/annotations';
import { onAnnotationClick } from '../editor/hosting';
import { HostedEditor } from '../editor/hostedEditor';
import { destroyViews, makeView, typeText } from '../editor/testing';
import { annotationMarks, focusAnnotation, refreshAnnotations, setAnnotationResolved } from './annotations';
import { CoreApi } from './core';
import { setActiveEditor } from './editorBridge';
import { appStore } from './store';
import { annotation, doc, flush, freshPage, listing } from './testing/core';
import type { Annotation } from './types';

const s = () => appStore.getState();


function editorWith(text: string): EditorView {
  const view = makeView(text, annotationExtension());
  setActiveEditor(new HostedEditor(view));
  return view;
}

const shown = (view: EditorView) => annotationRanges(view.state).map((r) => `${r.id} ${r.from}-${r.to}${r.active ? ' *' : ''}`);

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'b.md']));
  s().setDoc(doc('a.md', '가나다라마'));
});

afterEach(destroyViews);

describe('annotationMarks', () => {
  it.each<[string, Annotation, string[]]>([
    ['an open one with its place', annotation('a', { from: 1, to: 3 }), ['a 1-3']],
    ['the active one is marked', annotation('act', { from: 1, to: 3 }), ['act 1-3 *']],
    ['an orphaned one has no place', annotation('a', { from: null, to: null, orphaned: true }), []],
    ['a resolved one is not marked', annotation('a', { state: 'resolved', from: null, to: null }), []],
    ['an applied one is not marked', annotation('a', { state: 'applied' }), []],
  ])('%s', (_name, a, expected) => {
    expect(annotationMarks([a], 'act').map((m) => `${m.id} ${m.from}-${m.to}${m.active ? ' *' : ''}`)).toEqual(expected);
  });
});

describe('refreshAnnotations', () => {
  it('asks for the open note with the editor’s text, stores the list and marks the open ones', async () => {
    const view = editorWith('가나다라마');
    const ask = vi
      .spyOn(CoreApi, 'annotations')
      .mockResolvedValue([annotation('a', { from: 0, to: 2 }), annotation('b', { state: 'resolved', from: null, to: null })]);
    await refreshAnnotations();
    expect(ask).toHaveBeenCalledWith('a.md', '가나다라마');
    expect(s().annotations.map((a) => a.id)).toEqual(['a', 'b']);
    expect(shown(view)).toEqual(['a 0-2']);
  });

  it('a failed read counts as none: the highlights go', async () => {
    const view = editorWith('가나다라마');
    vi.spyOn(CoreApi, 'annotations').mockResolvedValueOnce([annotation('a')]).mockRejectedValueOnce('실패');
    await refreshAnnotations();
    expect(shown(view)).toEqual(['a 0-1']);
    await refreshAnnotations();
    expect(s().annotations).toEqual([]);
    expect(shown(view)).toEqual([]);
  });

  it('an answer for a note left meanwhile is dropped', async () => {
    const view = editorWith('가나다라마');
    let answer: (list: Annotation[]) => void = () => undefined;
    vi.spyOn(CoreApi, 'annotations').mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const read = refreshAnnotations();
    s().setDoc(doc('b.md', 'B'));
    answer([annotation('a')]);
    await read;
    expect(s().annotations).toEqual([]);
    expect(shown(view)).toEqual([]);
  });

  it('an older answer arriving after a newer one is dropped', async () => {
    const view = editorWith('가나다라마');
    const answers: ((list: Annotation[]) => void)[] = [];
    vi.spyOn(CoreApi, 'annotations').mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
    const first = refreshAnnotations();
    const second = refreshAnnotations();
    answers[1]!([annotation('new', { from: 2, to: 4 })]);
    await second;
    answers[0]!([annotation('old', { from: 0, to: 1 })]);
    await first;
    expect(s().annotations.map((a) => a.id)).toEqual(['new']);
    expect(shown(view)).toEqual(['new 2-4']);
  });

  it('when the text changed while the read was on its way, it is asked again for the new text', async () => {
    const view = editorWith('가나다라마');
    const texts: string[] = [];
    vi.spyOn(CoreApi, 'annotations').mockImplementation(async (_path, sent) => {
      const text = typeof sent === 'string' ? sent : [...sent.pieces()].join('');
      texts.push(text);
      if (texts.length === 1) typeText(view, '앞');
      return [annotation('a', { from: text.length - 2, to: text.length })];
    });
    await refreshAnnotations();
    expect(texts).toEqual(['가나다라마', '앞가나다라마']);
    expect(shown(view)).toEqual(['a 4-6']);
  });

  it('asks nothing in a file window, without a vault or without an editor', async () => {
    const ask = vi.spyOn(CoreApi, 'annotations').mockResolvedValue([]);
    await refreshAnnotations();
    editorWith('x');
    s().leaveVault(null);
    await refreshAnnotations();
    s().setVault('/v', listing(['a.md']));
    s().setDoc(doc('a.md'));
    window.__mirefolioWindow = { label: 'file-1' };
    try {
      await refreshAnnotations();
    } finally {
      delete (window as { __mirefolioWindow?: unknown }).__mirefolioWindow;
    }
    expect(ask).not.toHaveBeenCalled();
  });
});

describe('jumping to, resolving and reopening', () => {
  it('focusAnnotation marks the annotation active and scrolls its passage to the middle', async () => {
    const view = editorWith('가나다라마');
    vi.spyOn(CoreApi, 'annotations').mockResolvedValue([annotation('a', { from: 0, to: 1 }), annotation('b', { from: 3, to: 5 })]);
    const dispatch = vi.spyOn(view, 'dispatch');
    await focusAnnotation('b');
    expect(s().activeAnnotation).toBe('b');
    expect(shown(view)).toEqual(['a 0-1', 'b 3-5 *']);
    const scroll = dispatch.mock.calls.at(-1)![0] as { effects: { value: { range: { head: number }; y: string } } };
    expect([scroll.effects.value.range.head, scroll.effects.value.y]).toEqual([3, 'center']);
  });

  it.each<[string, boolean, string]>([
    ['resolving', true, 'resolve'],
    ['reopening', false, 'reopen'],
  ])('%s sends the change with the heads as received, then reads again', async (_name, resolve, change) => {
    editorWith('가나다라마');
    const change$ = vi.spyOn(CoreApi, 'changeAnnotation').mockResolvedValue(null);
    const ask = vi.spyOn(CoreApi, 'annotations').mockResolvedValue([]);
    await setAnnotationResolved('01J', ['h2', 'h1'], resolve);
    expect(change$).toHaveBeenCalledWith('01J', ['h2', 'h1'], change);
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it('a failed change reaches the caller and reads nothing', async () => {
    editorWith('가나다라마');
    vi.spyOn(CoreApi, 'changeAnnotation').mockRejectedValue('쓰지 못했습니다');
    const ask = vi.spyOn(CoreApi, 'annotations').mockResolvedValue([]);
    await expect(setAnnotationResolved('01J', ['h'], true)).rejects.toBe('쓰지 못했습니다');
    expect(ask).not.toHaveBeenCalled();
  });

  it.each<[string, 'editing' | 'reading', MouseEventInit, boolean]>([
    ['a plain click while editing only moves the cursor', 'editing', {}, false],
    ['Ctrl-click while editing opens the panel', 'editing', { ctrlKey: true }, true],
    ['Meta-click counts as Ctrl', 'editing', { metaKey: true }, true],
    ['a plain click in reading mode opens the panel', 'reading', {}, true],
  ])('%s', async (_name, mode, init, opens) => {
    editorWith('가나다라마');
    vi.spyOn(CoreApi, 'annotations').mockResolvedValue([annotation('a')]);
    s().setEditorMode(mode);
    onAnnotationClick('a', new MouseEvent('click', init));
    await flush();
    expect([s().sidePanelOpen, s().sidePanelTab === 'annotations', s().activeAnnotation]).toEqual(
      opens ? [true, true, 'a'] : [false, false, null],
    );
  });
});
