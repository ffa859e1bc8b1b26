import { afterEach, describe, expect, it } from 'vitest';
import { loadMathRenderer, scanDisplayMathBlocks, scanMath } from './math';
import { renderNoteHtml } from './noteHtml';

const texOf = (text: string) => scanMath(text).map((m) => [text.slice(m.innerFrom, m.innerTo), m.display]);

describe('scanMath', () => {
  it.each<[string, string, (string | boolean)[][]]>([
    ['inline and display', '$a$ 와 $$b$$', [['a', false], ['b', true]]],
    ['prices are no math', '$5 and $10', []],
    ['a closer followed by a digit does not close', '$x$2', []],
    ['an escaped dollar is no opener', '\\$5 $y$', [['y', false]]],
    ['a dollar before a blank opens nothing', '$ x$ $z$', [['z', false]]],
    ['a blank display is skipped', '$$ $$ $w$', [['w', false]]],
    ['two formulas side by side', '$a$$b$', [['a', false], ['b', false]]],
  ])('%s', (_what, text, found) => {
    expect(texOf(text)).toEqual(found);
  });

  it('adds the offset to every position', () => {
    expect(scanMath('$a$', 10)).toEqual([{ from: 10, to: 13, innerFrom: 11, innerTo: 12, display: false }]);
  });
});

describe('scanDisplayMathBlocks', () => {
  const texts = (text: string) => scanDisplayMathBlocks(text).map((b) => [b.tex, text.slice(b.from, b.to)]);

  it.each<[string, string, string[][]]>([
    ['a block of three lines', 'x\n$$\na^2\n$$\ny', [['a^2', '$$\na^2\n$$']]],
    ['text on the opening and closing lines joins the TeX', '$$ a\nb\nc $$', [['a\nb\nc ', '$$ a\nb\nc $$']]],
    ['a one-line display formula is no block', '$$ x $$', []],
    ['a blank block is none', '$$\n\n$$', []],
    ['no closing line within 200 lines: none', `$$\n${'x\n'.repeat(200)}$$`, []],
    ['closing on the 200th line after the opening', `$$\n${'x\n'.repeat(199)}$$`, [['x\n'.repeat(199).slice(0, -1), `$$\n${'x\n'.repeat(199)}$$`]]],
    ['blocks inside fences are ignored', '```\n$$\na\n$$\n```', []],
    ['blocks after front matter are found', '---\nk: $$\n---\n$$\nb\n$$', [['b', '$$\nb\n$$']]],
  ])('%s', (_what, text, found) => {
    expect(texts(text)).toEqual(found);
  });
});

describe('the math renderer', () => {
  afterEach(() => {
    for (const link of document.head.querySelectorAll('link[rel="stylesheet"]')) link.remove();
  });

  async function renderer() {
    const loading = loadMathRenderer();
    // jsdom does not load style sheets: announce it.
    for (const link of document.head.querySelectorAll('link[rel="stylesheet"]')) link.dispatchEvent(new Event('load'));
    return loading;
  }

  it('typesets through KaTeX, with errors shown in place and no trusted commands', async () => {
    const math = await renderer();
    expect(math('x^2', false)).toContain('class="katex"');
    expect(math('x^2', true)).toContain('katex-display');
    expect(math('\\frac{', false)).toContain('katex-error');
    const link = math('\\href{javascript:alert(1)}{x}', false);
    expect(link).not.toContain('href=');
    const printed = renderNoteHtml('$\\href{javascript:alert(1)}{x}$ <script>', new Map(), math);
    expect(printed).not.toMatch(/<script|href="javascript/);
  });

  it('answers the same text for the same formula, from its cache', async () => {
    const math = await renderer();
    expect(math('a+b', false)).toBe(math('a+b', false));
  });
});
