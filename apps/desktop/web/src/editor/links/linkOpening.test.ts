import { Compartment } from '@codemirror/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { linkOpenHandlerFacet, readingModeFacet, type LinkTarget } from '../facets';
import { checkboxExtension } from '../livePreview/plugin';
import { markdownSupport } from '../markdown/language';
import { destroyViews, makeView } from '../testing';
import { MOD_HELD_CLASS, linkHintAt, linkOpening } from './linkOpening';

afterEach(() => {
  vi.useRealTimers();
  destroyViews();
});

function linkView(doc: string, reading = false) {
  const opened: LinkTarget[] = [];
  const mode = new Compartment();
  const view = makeView(doc, [
    markdownSupport(),
    checkboxExtension(),
    linkOpening((target) => opened.push(target), 'Ctrl+클릭으로 열기'),
    mode.of(reading ? readingModeFacet.of(true) : []),
  ]);
  return { view, opened, mode };
}

type Init = MouseEventInit & { pointerType?: string };

function fire(element: Element, type: string, init: Init = {}): MouseEvent {
  const base = { bubbles: true, cancelable: true, button: 0, detail: 1, ...init };
  const event =
    type.startsWith('pointer') ? new PointerEvent(type, { ...base, pointerType: init.pointerType ?? 'mouse' }) : new MouseEvent(type, base);
  element.dispatchEvent(event);
  return event;
}

const mark = (view: ReturnType<typeof makeView>, cls: string) => view.contentDOM.querySelector(cls)!;

describe('opening links by click', () => {
  it('Ctrl-click opens a wikilink once although mousedown and click both arrive', () => {
    const { view, opened } = linkView('앞 [[다른 노트|별칭]] 뒤');
    const link = mark(view, '.mf-wikilink');
    const down = fire(link, 'mousedown', { ctrlKey: true });
    fire(link, 'click', { ctrlKey: true });
    expect(opened).toEqual([{ kind: 'wikilink', inner: '다른 노트|별칭' }]);
    expect(down.defaultPrevented).toBe(true);
  });

  it('repeats within 800 ms and 24 px count as the same press', () => {
    vi.useFakeTimers();
    const { view, opened } = linkView('[[a]]');
    const link = mark(view, '.mf-wikilink');
    const press = (x: number) => fire(link, 'mousedown', { ctrlKey: true, clientX: x, clientY: 10 });
    press(10);
    vi.advanceTimersByTime(500);
    press(10);
    expect(opened).toHaveLength(1);
    vi.advanceTimersByTime(500);
    press(10);
    expect(opened).toHaveLength(2);
    vi.advanceTimersByTime(500);
    press(40);
    expect(opened).toHaveLength(3);
  });

  it.each<[string, Init, boolean, boolean]>([
    ['a plain click in editing mode', {}, false, false],
    ['Meta-click in editing mode', { metaKey: true }, false, true],
    ['a plain click in reading mode', {}, true, true],
    ['a right click in reading mode', { button: 2 }, true, false],
    ['a Ctrl right click', { button: 2, ctrlKey: true }, false, false],
  ])('%s', (_name, init, reading, opens) => {
    const { view, opened } = linkView('#태그 하나', reading);
    fire(mark(view, '.mf-tag'), 'mousedown', init);
    expect(opened).toEqual(opens ? [{ kind: 'tag', tag: '#태그' }] : []);
  });

  it('a click that no pointing device made (keyboard) opens whatever its button', () => {
    const { view, opened } = linkView('[글](https://a.kr)', true);
    fire(mark(view, '.mf-link'), 'click', { detail: 0, button: 1 });
    expect(opened).toEqual([{ kind: 'url', url: 'https://a.kr' }]);
  });

  it('a Markdown link to a note opens from its text as a local target', () => {
    const { view, opened } = linkView('[노트](다른%20노트.md)');
    fire(mark(view, '.mf-link'), 'mousedown', { ctrlKey: true });
    expect(opened).toEqual([{ kind: 'local', target: '다른%20노트.md' }]);
  });
});

describe('touch in reading mode', () => {
  const tap = (moved: number) => {
    const { view, opened } = linkView('[[a]]', true);
    const link = mark(view, '.mf-wikilink');
    fire(link, 'pointerdown', { pointerType: 'touch', clientX: 10, clientY: 10 });
    fire(link, 'pointerup', { pointerType: 'touch', clientX: 10 + moved, clientY: 10 });
    return { link, opened };
  };

  it('a tap opens once, although the browser follows it with mouse events', () => {
    const { link, opened } = tap(5);
    fire(link, 'mousedown', { clientX: 15, clientY: 10 });
    fire(link, 'click', { clientX: 15, clientY: 10 });
    expect(opened).toEqual([{ kind: 'wikilink', inner: 'a' }]);
  });

  it('a tap that moved more than 14 px opens nothing', () => {
    expect(tap(20).opened).toEqual([]);
  });

  it('a touch in editing mode is left to the editor', () => {
    const { view, opened } = linkView('[[a]]');
    const link = mark(view, '.mf-wikilink');
    fire(link, 'pointerdown', { pointerType: 'touch' });
    fire(link, 'pointerup', { pointerType: 'touch' });
    expect(opened).toEqual([]);
  });
});

describe('the modifier class and the widgets handler', () => {
  it('follows Ctrl anywhere in the window and goes on blur and with the editor', () => {
    const { view } = linkView('[[a]]');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Control', ctrlKey: true }));
    expect(view.dom.classList.contains(MOD_HELD_CLASS)).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keyup', { key: 'Control' }));
    expect(view.dom.classList.contains(MOD_HELD_CLASS)).toBe(false);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Meta', metaKey: true }));
    window.dispatchEvent(new Event('blur'));
    expect(view.dom.classList.contains(MOD_HELD_CLASS)).toBe(false);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Control', ctrlKey: true }));
    view.destroy();
    expect(view.dom.classList.contains(MOD_HELD_CLASS)).toBe(false);
  });

  it('the hint shows over a link unless Ctrl is held or the editor is in reading mode', () => {
    const { view, mode } = linkView('글 [[노트]] 끝');
    const hint = (pos: number) => {
      const tooltip = linkHintAt(view, pos, 'Ctrl+클릭으로 열기');
      return tooltip === null ? null : (tooltip.create(view).dom as HTMLElement).outerHTML;
    };
    expect(hint(5)).toBe('<div class="mf-link-hint">Ctrl+클릭으로 열기</div>');
    expect(hint(0)).toBeNull();
    view.dom.classList.add(MOD_HELD_CLASS);
    expect(hint(5)).toBeNull();
    view.dom.classList.remove(MOD_HELD_CLASS);
    view.dispatch({ effects: mode.reconfigure(readingModeFacet.of(true)) });
    expect(hint(5)).toBeNull();
  });

  it('widgets open their links through the facet', () => {
    const { view, opened } = linkView('');
    view.state.facet(linkOpenHandlerFacet)?.({ kind: 'tag', tag: '#a' });
    expect(opened).toEqual([{ kind: 'tag', tag: '#a' }]);
  });
});
