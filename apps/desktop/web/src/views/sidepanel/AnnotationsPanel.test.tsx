import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import { appStore } from '../../app/store';
import { annotation, doc, fakeEditor, flush, freshPage, listing } from '../../app/testing/core';
import type { Annotation } from '../../app/types';
import { click, render, unmountAll } from '../testing';
import { AnnotationsPanel, NO_OPEN_ANNOTATIONS } from './AnnotationsPanel';

const s = () => appStore.getState();


const items = () => [...document.querySelectorAll<HTMLElement>('[data-mf-annotation-item]')];
const item = (id: string) => document.querySelector<HTMLElement>(`[data-mf-annotation-item="${id}"]`)!;
const buttonIn = (element: HTMLElement, text: string) =>
  [...element.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === text) ?? null;
const jump = (id: string) => item(id).querySelector<HTMLButtonElement>('button')!;
const panel = () => document.querySelector<HTMLElement>('[data-mf-annotations-panel]')!;

function show(list: Annotation[]): void {
  act(() => s().setAnnotations(list));
  render(<AnnotationsPanel />);
}

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md']));
  s().setDoc(doc('a.md', '인용 본문'));
  fakeEditor('인용 본문');
});

afterEach(unmountAll);

describe('the annotations panel', () => {
  it('two resolved ones: the empty sentence and the button that shows them, faded and never active', () => {
    s().setActiveAnnotation('b');
    show([annotation('a', { state: 'resolved', from: null, to: null }), annotation('b', { state: 'resolved', from: null, to: null })]);
    expect(panel().textContent).toContain(NO_OPEN_ANNOTATIONS);
    expect(items()).toEqual([]);
    click(buttonIn(panel(), '해결한 것 2개 보기')!);
    expect(items().map((el) => el.dataset.mfAnnotationItem)).toEqual(['a', 'b']);
    expect(item('a').parentElement!.className).toContain('opacity-70');
    expect(item('b').className).not.toContain('bg-mf-selection');
    expect(buttonIn(item('a'), '다시 열기')).not.toBeNull();
    click(buttonIn(panel(), '해결한 것 숨기기')!);
    expect(items()).toEqual([]);
  });

  it('open ones come first in the list’s order, the active one marked; no hidden button without others', () => {
    s().setActiveAnnotation('b');
    show([annotation('a'), annotation('b'), annotation('c')]);
    expect(items().map((el) => [el.dataset.mfAnnotationItem, el.className.includes('bg-mf-selection')])).toEqual([
      ['a', false],
      ['b', true],
      ['c', false],
    ]);
    expect(panel().textContent).not.toContain('해결한 것');
  });

  it.each<[string, Partial<Annotation>, string[], string[], boolean, string | null]>([
    ['from the phone', { device: 'mobile' }, ['· 폰'], ['· 위치를 잃음'], true, '해결'],
    ['orphaned: cannot be jumped to, can be resolved', { orphaned: true, from: null, to: null }, ['· 위치를 잃음'], ['· 폰'], false, '해결'],
    ['applied: no button', { state: 'applied', from: null, to: null }, ['· 반영됨'], [], false, null],
    [
      'a question with a suggestion and a comment',
      { kind: 'question', suggestion: '고친\n글', comment: '<b>왜</b>' },
      ['질문', '→ 고친\n글', '<b>왜</b>'],
      ['의견'],
      true,
      '해결',
    ],
  ])('%s', (_name, extra, shown, absent, jumpable, button) => {
    show([annotation('a', extra)]);
    click(buttonIn(panel(), '해결한 것 1개 보기') ?? panel());
    const text = item('a').textContent!;
    for (const part of shown) expect(text).toContain(part);
    for (const part of absent) expect(text).not.toContain(part);
    expect(jump('a').disabled).toBe(!jumpable);
    expect(item('a').querySelector('b')).toBeNull();
    const buttons = [...item('a').querySelectorAll('button')].slice(1).map((b) => b.textContent);
    expect(buttons).toEqual(button === null ? [] : [button]);
  });

  it('the orphaned mark explains itself', () => {
    show([annotation('a', { orphaned: true, from: null, to: null })]);
    const mark = [...item('a').querySelectorAll('span')].find((el) => el.textContent === '· 위치를 잃음')!;
    expect(mark.title).toBe('본문이 바뀌어 고른 글을 찾지 못했습니다. 엉뚱한 곳에 붙이지 않습니다');
    expect(mark.className).toContain('text-mf-accent');
  });

  it('a jump marks the annotation active', async () => {
    vi.spyOn(CoreApi, 'annotations').mockResolvedValue([annotation('a'), annotation('b', { from: 3, to: 5 })]);
    show([annotation('a'), annotation('b', { from: 3, to: 5 })]);
    click(jump('b'));
    await act(flush);
    expect(s().activeAnnotation).toBe('b');
    expect(item('b').className).toContain('bg-mf-selection');
  });

  it('resolving sends the heads, is disabled while it runs, and moves the annotation to the hidden ones', async () => {
    let finish: () => void = () => undefined;
    const change = vi
      .spyOn(CoreApi, 'changeAnnotation')
      .mockImplementation(() => new Promise((resolve) => (finish = () => resolve(null))));
    vi.spyOn(CoreApi, 'annotations').mockResolvedValue([annotation('a', { state: 'resolved', from: null, to: null })]);
    show([annotation('a', { heads: ['h2', 'h1'] })]);
    const resolve = buttonIn(item('a'), '해결')!;
    click(resolve);
    expect(change).toHaveBeenCalledWith('a', ['h2', 'h1'], 'resolve');
    expect(resolve.disabled).toBe(true);
    await act(async () => {
      finish();
      await flush();
    });
    expect(items()).toEqual([]);
    expect(buttonIn(panel(), '해결한 것 1개 보기')).not.toBeNull();
  });

  it('a failed change keeps the annotation and shows a notice', async () => {
    vi.spyOn(CoreApi, 'changeAnnotation').mockRejectedValue('쓰지 못했습니다');
    show([annotation('a', { state: 'resolved', from: null, to: null })]);
    click(buttonIn(panel(), '해결한 것 1개 보기')!);
    click(buttonIn(item('a'), '다시 열기')!);
    await act(flush);
    expect(s().problem).toEqual({ kind: 'notice', message: '첨삭을 바꾸지 못했습니다: 쓰지 못했습니다' });
    expect(buttonIn(item('a'), '다시 열기')!.disabled).toBe(false);
  });
});
