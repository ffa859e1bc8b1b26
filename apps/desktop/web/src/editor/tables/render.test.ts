import { describe, expect, it, vi } from 'vitest';
import { addBreakHints, cellHtml, highlightFindMatches, inlineHtml, renderTable } from './render';

// The math library never arrives here: placeholders keep their source text.
vi.mock('../../assets/math', () => ({ loadMathLibrary: () => new Promise(() => undefined) }));

const WBR = '\u0001';

describe('inline cell markup', () => {
  it.each<[string, string, string]>([
    ['escapes every special character', `<b>&"'`, '&#60;b&#62;&#38;&#34;&#39;'],
    ['highlight', '==중요==', '<mark class="mf-highlight">중요</mark>'],
    ['no highlight with inner blanks at the ends', '== a==', '== a=='],
    ['code', '`a<b`', '<code class="mf-code">a&#60;b</code>'],
    ['strong and emphasis', '**굵게** *기울임*', '<strong class="mf-strong">굵게</strong> <em class="mf-em">기울임</em>'],
    ['wikilink with alias shows the alias', '[[노트|별칭]]', '<span class="mf-wikilink">별칭</span>'],
    ['wikilink', '[[노트]]', '<span class="mf-wikilink">노트</span>'],
    ['an attribute cannot be opened from the text', '[[a" onclick="x]]', '<span class="mf-wikilink">a&#34; onclick=&#34;x</span>'],
  ])('%s', (_name, text, html) => {
    expect(inlineHtml(text)).toBe(html);
  });

  it.each<[string, string, string]>([
    ['a long address breaks after its separators', 'https://example.com/a/b/c', `https:/${WBR}/${WBR}example.${WBR}com/${WBR}a/${WBR}b/${WBR}c`],
    ['24 characters are not long', 'https://example.com/a/bc', 'https://example.com/a/bc'],
    ['short runs get nothing', 'a/b.c', 'a/b.c'],
    ['a long run without separators breaks every 20 characters', 'x'.repeat(45), `${'x'.repeat(20)}${WBR}${'x'.repeat(20)}${WBR}xxxxx`],
    ['a run of exactly 20 after a hint is not broken', `${'a'.repeat(24)}/${'b'.repeat(29)}`, `${'a'.repeat(24)}/${WBR}${'b'.repeat(29)}`],
  ])('break hints: %s', (_name, text, hinted) => {
    expect(addBreakHints(text)).toBe(hinted);
  });

  it('hints become <wbr>', () => {
    expect(inlineHtml('https://example.com/aaaaa 끝')).toBe('https:/<wbr>/<wbr>example.<wbr>com/<wbr>aaaaa 끝');
  });
});

describe('cellHtml', () => {
  it('keeps line breaks and makes math placeholders outside code spans', () => {
    expect(cellHtml('$x^2$ 값<br/>`$y$` 끝')).toBe(
      '<span class="mf-math" data-mf-tex="x^2">$x^2$</span> 값<br><code class="mf-code">$y$</code> 끝',
    );
    expect(cellHtml('$$a<b$$')).toBe('<span class="mf-math" data-mf-tex="a&#60;b" data-mf-display="1">$$a&#60;b$$</span>');
  });
});

const cells = (wrap: HTMLElement) =>
  [...wrap.querySelectorAll<HTMLElement>('th, td')].map((c) => `${c.tagName} ${c.dataset.row},${c.dataset.col} ${c.style.textAlign || '-'} ${c.textContent}`);

describe('renderTable', () => {
  it('one head row, body rows as wide as the header, alignment per column', () => {
    const wrap = renderTable('| a | b |\n| :-: | --- |\n| 1 |\n| 1 | 2 | 3 |');
    expect(wrap.className).toBe('mf-table-wrap');
    expect(wrap.querySelector('table')!.className).toBe('mf-table');
    expect(cells(wrap)).toEqual(['TH 0,0 center a', 'TH 0,1 - b', 'TD 1,0 center 1', 'TD 1,1 - ', 'TD 2,0 center 1', 'TD 2,1 - 2']);
  });

  it('a table without a delimiter row shows its source as text', () => {
    const wrap = renderTable('| a |\n| <b>x</b> |');
    expect([wrap.querySelector('table'), wrap.textContent]).toEqual([null, '| a |\n| <b>x</b> |']);
  });

  it('math waits for the library with its source shown', () => {
    const wrap = renderTable('| $x$ |\n|---|');
    expect(wrap.querySelector('[data-mf-tex]')!.textContent).toBe('$x$');
  });

  it('find highlights the query in text nodes, counting the current match over the table', () => {
    const wrap = renderTable('| ab AB | x |\n|---|---|\n| **a**b | ab |', 'ab', 1);
    expect([...wrap.querySelectorAll('.mf-find-match')].map((m) => `${m.className}:${m.textContent}`)).toEqual([
      'mf-find-match:ab',
      'mf-find-match mf-find-current:AB',
      'mf-find-match:ab',
    ]);
  });

  it('highlightFindMatches skips text whose lower case changes its length', () => {
    const box = document.createElement('div');
    box.textContent = 'İab';
    highlightFindMatches(box, 'ab', 0);
    expect(box.querySelector('.mf-find-match')).toBeNull();
  });
});
