import { Compartment, EditorState } from '@codemirror/state';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { livePreviewOptions, readingModeFacet } from '../facets';
import { markdownSupport } from '../markdown/language';
import { destroyViews, endComposition, makeView, startComposition, typeText } from '../testing';
import { COMPOSITION_SETTLE_MS, checkboxExtension, livePreviewPlugin } from './plugin';
import { IMAGE_FAILED, IMAGE_NOT_FOUND, parseImageEmbed, renderImage, sameImageSpec } from './widgets';

const timings = () => globalThis.__mirefolioTimings!;
const builds = () => timings().previewBuilds.length;

function previewView(doc: string, extensions = [livePreviewOptions.of({})]) {
  return makeView(doc, [markdownSupport(), checkboxExtension(), extensions]);
}

const decorated = (view: ReturnType<typeof makeView>) => {
  const ranges: string[] = [];
  view.plugin(livePreviewPlugin)!.decorations.between(0, view.state.doc.length, (from, to) => {
    ranges.push(`${from}-${to}`);
  });
  return ranges;
};

beforeEach(() => {
  globalThis.__mirefolioTimings = { previewBuilds: [], updateEnds: [] };
});

afterEach(() => {
  globalThis.__mirefolioTimings = undefined;
  vi.useRealTimers();
  destroyViews();
});

describe('when the preview rebuilds', () => {
  it('rebuilds on every change of the text or the selection', () => {
    const view = previewView('**a** 끝');
    const before = builds();
    typeText(view, '가');
    view.dispatch({ selection: { anchor: 0 } });
    expect(builds()).toBe(before + 2);
  });

  it('during a composition only maps the set, then catches up once the composition settles', () => {
    vi.useFakeTimers();
    const view = previewView('끝 **굵게**');
    view.dispatch({ selection: { anchor: 0 } });
    const before = builds();
    const marks = decorated(view);
    startComposition(view);
    for (const syllable of ['ㅎ', '하', '한']) {
      view.dispatch({ changes: { from: 0, to: syllable === 'ㅎ' ? 0 : 1, insert: syllable }, userEvent: 'input.type' });
    }
    expect(builds()).toBe(before);
    // Mapped: every range moved by the one syllable inserted before it.
    expect(decorated(view)).toEqual(marks.map((r) => r.split('-').map((n) => Number(n) + 1).join('-')));
    endComposition(view);
    vi.advanceTimersByTime(COMPOSITION_SETTLE_MS - 1);
    expect(builds()).toBe(before);
    vi.advanceTimersByTime(1);
    expect(builds()).toBe(before + 1);
  });

  it('while the primary button is held the selection moves without a rebuild, which follows the release', () => {
    vi.useFakeTimers();
    const view = previewView('**a** **b**');
    const before = builds();
    view.contentDOM.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    view.dispatch({ selection: { anchor: 0, head: 3 } });
    view.dispatch({ selection: { anchor: 0, head: 9 } });
    expect(builds()).toBe(before);
    window.dispatchEvent(new MouseEvent('mouseup', { button: 0 }));
    expect(builds()).toBe(before);
    vi.advanceTimersByTime(0);
    expect(builds()).toBe(before + 1);
  });

  it('an empty pass keeps the set; a change of mode rebuilds it', () => {
    const mode = new Compartment();
    const view = makeView('**a**', [markdownSupport(), checkboxExtension(), mode.of([])]);
    const before = builds();
    view.dispatch({});
    expect(builds()).toBe(before);
    view.dispatch({ effects: mode.reconfigure(readingModeFacet.of(true)) });
    expect(builds()).toBe(before + 1);
  });
});

describe('task checkboxes', () => {
  const press = (view: ReturnType<typeof makeView>) => {
    const box = view.contentDOM.querySelector('.mf-checkbox')!;
    box.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
  };

  it('a press on the box toggles the task with the user event input.toggle', () => {
    const events: (string | undefined)[] = [];
    const view = previewView('- [x] 완료\n- [ ] 할 일', [livePreviewOptions.of({})]);
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    const box = view.contentDOM.querySelector('.mf-checkbox')!;
    expect(box.getAttribute('role')).toBe('checkbox');
    expect(box.getAttribute('aria-checked')).toBe('true');
    const original = view.dispatch.bind(view);
    view.dispatch = ((...specs: Parameters<typeof view.dispatch>) => {
      const spec = specs[0] as { userEvent?: string };
      events.push(spec.userEvent);
      original(...specs);
    }) as typeof view.dispatch;
    press(view);
    expect(view.state.doc.toString()).toBe('- [ ] 완료\n- [ ] 할 일');
    expect(events).toEqual(['input.toggle']);
    press(view);
    expect(view.state.doc.toString()).toBe('- [x] 완료\n- [ ] 할 일');
  });

  it('a read-only editor toggles nothing', () => {
    const view = makeView('- [ ] 할 일', [markdownSupport(), checkboxExtension(), EditorState.readOnly.of(true)]);
    press(view);
    expect(view.state.doc.toString()).toBe('- [ ] 할 일');
  });
});

describe('images', () => {
  it.each([
    ['그림.png', { source: '그림.png', alt: '', width: null, height: null }],
    ['a.PNG|200', { source: 'a.PNG', alt: '', width: 200, height: null }],
    [' a.jpg | 캡션 | 320x240 ', { source: 'a.jpg', alt: '캡션', width: 320, height: 240 }],
    ['a.webp|320X240|캡션', { source: 'a.webp', alt: '캡션', width: 320, height: 240 }],
    ['a.gif|0x20000', { source: 'a.gif', alt: '', width: null, height: null }],
    ['a.svg||캡션|12', { source: 'a.svg', alt: '캡션', width: 12, height: null }],
    ['노트', null],
    ['a.png.md', null],
    ['a.', null],
  ])('parseImageEmbed %j', (inner, expected) => {
    expect(parseImageEmbed(inner)).toEqual(expected);
  });

  it('sameImageSpec compares all four fields', () => {
    const spec = { source: 'a.png', alt: '', width: 1, height: null };
    expect(sameImageSpec(spec, { ...spec })).toBe(true);
    expect(sameImageSpec(spec, { ...spec, height: 1 })).toBe(false);
  });

  it('shows the address the resolver answers, and says so when there is none or it failed', async () => {
    const spec = { source: '그림.png', alt: '', width: 300, height: null };
    const shown = renderImage(spec, async () => 'data:image/png;base64,AA==', false);
    const missing = renderImage({ ...spec, alt: '설명' }, async () => null, false);
    const failed = renderImage(spec, () => Promise.reject(new Error('x')), true);
    await Promise.resolve();
    await Promise.resolve();
    const img = shown.querySelector('img')!;
    expect(shown.className).toBe('mf-image');
    expect(img.getAttribute('src')).toBe('data:image/png;base64,AA==');
    expect([img.style.width, img.style.height, img.style.maxHeight, img.title, img.draggable]).toEqual([
      '300px',
      'auto',
      '70vh',
      '그림.png',
      false,
    ]);
    expect([missing.className, missing.textContent]).toEqual(['mf-image-missing', `${IMAGE_NOT_FOUND}설명`]);
    expect([failed.className, failed.textContent]).toEqual(['mf-image-missing', `${IMAGE_FAILED}그림.png`]);
  });

  it('never loads a remote image: the resolver is asked only for local targets', async () => {
    const resolveImage = vi.fn(async (target: string) => `data:image/png;base64,${target.length}`);
    const view = previewView('![원격](https://example.com/a.png) ![로컬](b.png)\n\n<img src="https://example.com/c.png">', [
      livePreviewOptions.of({ resolveImage }),
    ]);
    await Promise.resolve();
    await Promise.resolve();
    expect(resolveImage.mock.calls).toEqual([['b.png']]);
    // (The editor's own cm-widgetBuffer images carry no source.)
    const sources = [...view.dom.querySelectorAll('img:not(.cm-widgetBuffer)')].map((img) => img.getAttribute('src'));
    expect(sources).toEqual(['data:image/png;base64,5']);
  });
});
