import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { plainModeFacet, readingModeFacet } from '../facets';
import { displayMathBlocks, mathExtension } from './field';
import { MathWidget } from './widget';

// The library as the page loads it, with a load the test settles.
const katex = vi.hoisted(() => ({
  renderToString: (tex: string, options: { displayMode: boolean }) =>
    `<span class="katex">${options.displayMode ? 'D' : 'I'}:${tex}</span>`,
}));
const loader = vi.hoisted(() => ({ settle: null as null | ((ok: boolean) => void) }));
vi.mock('../../assets/math', () => ({
  loadMathLibrary: () =>
    new Promise((resolve, reject) => {
      loader.settle = (ok) => (ok ? resolve({ default: katex }) : reject(new Error('no library')));
    }),
}));

type Render = typeof import('./render');
type Widget = typeof import('./widget');

async function freshModules(): Promise<Render & Widget> {
  vi.resetModules();
  return { ...(await import('./render')), ...(await import('./widget')) };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const fakeView = () => ({ requestMeasure: vi.fn() }) as unknown as EditorView & { requestMeasure: ReturnType<typeof vi.fn> };

beforeEach(() => {
  loader.settle = null;
});

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('typesetting', () => {
  it('renders untrusted, with errors in the output and strict mode off, through a cache of 2000', async () => {
    const math = await freshModules();
    const spy = vi.spyOn(katex, 'renderToString');
    const renderer = math.loadMathRenderer();
    loader.settle!(true);
    const render = await renderer;
    expect(render('x^2', false)).toBe('<span class="katex">I:x^2</span>');
    expect(render('x^2', true)).toBe('<span class="katex">D:x^2</span>');
    render('x^2', false);
    expect(spy).toHaveBeenCalledTimes(2);
    expect(spy.mock.calls[0]![1]).toEqual({ displayMode: false, throwOnError: false, strict: false, trust: false });

    for (let i = 2; i < math.MATH_CACHE_LIMIT; i += 1) render(`f_${i}`, false);
    render('x^2', true);
    expect(spy).toHaveBeenCalledTimes(math.MATH_CACHE_LIMIT);
    // The 2001st distinct formula empties the cache; rendering goes on.
    expect(render('new', false)).toBe('<span class="katex">I:new</span>');
    render('x^2', true);
    expect(spy).toHaveBeenCalledTimes(math.MATH_CACHE_LIMIT + 2);
  });

  it('a widget shows its TeX pending until the library arrives, then the formula', async () => {
    const math = await freshModules();
    const view = fakeView();
    const element = new math.MathWidget('a^2', false, false).toDOM(view);
    document.body.append(element);
    const detached = new math.MathWidget('b', true, true).toDOM(view);
    expect([element.tagName, element.className, element.textContent]).toEqual(['SPAN', 'mf-math mf-math-pending', 'a^2']);
    expect(detached.tagName).toBe('DIV');
    loader.settle!(true);
    await flush();
    expect([element.className, element.innerHTML]).toEqual(['mf-math', '<span class="katex">I:a^2</span>']);
    expect(view.requestMeasure).toHaveBeenCalledTimes(1);
    expect(detached.className).toBe('mf-math mf-math-block mf-math-pending');
    // Once loaded, widgets render at once.
    const display = new math.MathWidget('c', true, false).toDOM(view);
    expect([display.className, display.innerHTML]).toEqual(['mf-math mf-math-display', '<span class="katex">D:c</span>']);
  });

  it('typesetMathIn fills placeholders, calling back only when it had to wait', async () => {
    const math = await freshModules();
    const box = document.createElement('div');
    box.innerHTML = '<span data-mf-tex="x">$x$</span><span data-mf-tex="y" data-mf-display="1">$$y$$</span>';
    const typeset = vi.fn();
    math.typesetMathIn(box, typeset);
    expect(box.textContent).toBe('$x$$$y$$');
    loader.settle!(true);
    await flush();
    expect(box.innerHTML).toContain('I:x');
    expect(box.innerHTML).toContain('D:y');
    expect(typeset).toHaveBeenCalledTimes(1);
    const again = document.createElement('div');
    again.innerHTML = '<span data-mf-tex="z">$z$</span>';
    math.typesetMathIn(again, typeset);
    expect(again.innerHTML).toContain('I:z');
    expect(typeset).toHaveBeenCalledTimes(1);
  });

  it('a failed load stays failed: formulas stay as their source and no error is shown', async () => {
    const math = await freshModules();
    const view = fakeView();
    const element = new math.MathWidget('a', false, false).toDOM(view);
    document.body.append(element);
    loader.settle!(false);
    await flush();
    await expect(math.loadMathRenderer()).rejects.toThrow('no library');
    expect([element.className, element.textContent]).toEqual(['mf-math mf-math-pending', 'a']);
    expect(math.renderMathNow('a', false)).toBeNull();
    expect(loader.settle).not.toBeNull();
    expect(view.requestMeasure).not.toHaveBeenCalled();
  });
});

function mathState(doc: string, cursor: number | null, extensions: Extension = []): EditorState {
  const extension = [mathExtension(), extensions];
  return EditorState.create(
    cursor === null ? { doc, extensions: extension } : { doc, selection: EditorSelection.cursor(cursor), extensions: extension },
  );
}

/** What the field shows: a typeset block over lines a-b, or a line in the source style. */
function shown(state: EditorState): string[] {
  const out: string[] = [];
  for (const source of state.facet(EditorView.decorations)) {
    if (typeof source === 'function') continue;
    source.between(0, state.doc.length, (from, to, decoration) => {
      const [a, b] = [state.doc.lineAt(from).number, state.doc.lineAt(to).number];
      const widget = decoration.spec.widget as MathWidget | undefined;
      out.push(widget ? `block ${a}-${b} ${widget.tex}` : `source ${a}`);
    });
  }
  return out;
}

describe('display-math field', () => {
  const doc = ['앞', '$$', 'a^2', '$$', '뒤'].join('\n');

  it('blocks are found only once the document has held "$$"', () => {
    let state = mathState('앞\n', null);
    expect(displayMathBlocks(state)).toEqual([]);
    state = state.update({ changes: { from: 2, insert: '$$\nx\n' } }).state;
    expect(displayMathBlocks(state)).toEqual([]);
    state = state.update({ changes: { from: state.doc.length, insert: '$$' } }).state;
    expect(displayMathBlocks(state)).toEqual([{ from: 2, to: 9, tex: 'x' }]);
    // "$$" seen once keeps the scan on, so a block closed far from any "$$" is found.
    state = state.update({ changes: { from: 2, to: 9, insert: '$\nx\n' } }).state;
    state = state.update({ changes: { from: 2, insert: '$' } }).state;
    expect(displayMathBlocks(state)).toEqual([]);
    expect(displayMathBlocks(mathState(doc, null))).toEqual([{ from: 2, to: 11, tex: 'a^2' }]);
  });

  it.each<[string, number | null, Extension, string[]]>([
    ['typeset while no selection touches it', 0, [], ['block 2-4 a^2']],
    ['source lines when the cursor is on one', 6, [], ['source 2', 'source 3', 'source 4']],
    ['the end of the block counts as touching', 11, [], ['source 2', 'source 3', 'source 4']],
    ['always typeset in reading mode', 6, readingModeFacet.of(true), ['block 2-4 a^2']],
    ['nothing in plain mode', 0, plainModeFacet.of(true), []],
  ])('%s', (_name, cursor, extensions, expected) => {
    expect(shown(mathState(doc, cursor, extensions))).toEqual(expected);
  });

  it('a selection move brings the source back; a one-line formula is no block', () => {
    const state = mathState(doc, 0);
    expect(shown(state.update({ selection: { anchor: 4 } }).state)).toEqual(['source 2', 'source 3', 'source 4']);
    expect(shown(mathState('$$ x $$', 0))).toEqual([]);
  });
});
