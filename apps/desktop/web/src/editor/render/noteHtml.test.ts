import { describe, expect, it } from 'vitest';
import { loadMathRenderer } from '../math/render';
import { embeddedImageTargets, escapeHtml, outsideCodeFences, renderNoteHtml } from './noteHtml';

// Formulas show which renderer call made them.
const math = (tex: string, display: boolean) => `[${display ? 'D' : 'I'}:${tex}]`;
const images = new Map<string, string | null>([
  ['그림/고양이.png', 'app://localhost/asset/1'],
  ['a b.png', 'app://x/"q"'],
  ['없는.png', null],
]);

const html = (text: string, withMath = false) => renderNoteHtml(text, images, withMath ? math : null);

type Case = [what: string, markdown: string, html: string];

/** One test per row: the Markdown prints as the HTML. */
function prints(rows: Case[], withMath = false): void {
  it.each<Case>(rows)('%s', (_what, text, expected) => {
    expect(html(text, withMath)).toBe(expected);
  });
}

describe('blocks', () => {
  prints([
    [
      'headings, ATX and setext',
      '# 하나 #\n###### 여섯\n\n셋\n---\n\n넷\n===',
      '<h1>하나</h1>\n<h6>여섯</h6>\n<h2>셋</h2>\n<h1>넷</h1>\n',
    ],
    ['soft line breaks of a paragraph print as breaks', '첫 줄\n  둘째 줄   \n셋째', '<p>첫 줄<br>\n둘째 줄<br>\n셋째</p>\n'],
    ['hard breaks', 'a  \nb\\\nc', '<p>a<br>\nb<br>\nc</p>\n'],
    [
      'lists: tasks (an upper-case X is done), nesting, an ordered list from 3',
      '- [X] 끝\n  이어서\n- [ ] 할 일\n  - 안쪽\n\n3. 셋\n4. 넷',
      '<ul><li class="mf-print-task done"><span class="mf-print-box">☑</span> 끝<br>\n이어서</li>\n' +
        '<li class="mf-print-task"><span class="mf-print-box">☐</span> 할 일<ul><li><p>안쪽</p>\n</li>\n</ul>\n</li>\n</ul>\n' +
        '<ol start="3"><li><p>셋</p>\n</li>\n<li><p>넷</p>\n</li>\n</ol>\n',
    ],
    ['an ordered list from 1 has no start', '1. 하나\n2. 둘', '<ol><li><p>하나</p>\n</li>\n<li><p>둘</p>\n</li>\n</ol>\n'],
    [
      'a quote, its markers gone from later lines',
      '> 인용\n> 둘째 **굵게**\n>\n> - 목록',
      '<blockquote><p>인용<br>\n둘째 <strong>굵게</strong></p>\n<ul><li><p>목록</p>\n</li>\n</ul>\n</blockquote>\n',
    ],
    [
      'a callout with its title rendered inline',
      '> [!TIP]+ 제목 **굵게** [[노트|별칭]]\n> 본문\n> - 목록',
      '<div class="mf-print-callout" data-type="tip"><div class="mf-print-callout-title">제목 <strong>굵게</strong> ' +
        '<span class="mf-print-wikilink">별칭</span></div>\n<p>본문</p>\n<ul><li><p>목록</p>\n</li>\n</ul>\n</div>\n',
    ],
    [
      'a callout without a title shows its type with a capital, and a comment in it vanishes',
      '> [!note]\n> %%숨김%%본문',
      '<div class="mf-print-callout" data-type="note"><div class="mf-print-callout-title">Note</div>\n<p>본문</p>\n</div>\n',
    ],
    [
      'a callout in a quote; its body loses the markers of both',
      '> 밖\n>\n> > [!note] 안\n> > 본문',
      '<blockquote><p>밖</p>\n<div class="mf-print-callout" data-type="note"><div class="mf-print-callout-title">안</div>\n<p>본문</p>\n</div>\n</blockquote>\n',
    ],
    ['a rule; a link reference and an HTML comment print nothing', '[ref]: http://x\n\n<!-- 주석 -->\n\n***', '<hr>\n'],
    [
      'a table with its alignment, code with an escaped pipe, a pipe in backticks splitting the cell, an empty cell',
      '| a | `b\\|c` | 가운데 |\n|:-|--:|:-:|\n| 1 | `x|y` | z |\n| 2 | | **3** |',
      '<table><thead><tr><th style="text-align:left">a</th><th style="text-align:right"><code>b|c</code></th>' +
        '<th style="text-align:center">가운데</th></tr></thead><tbody>' +
        '<tr><td style="text-align:left">1</td><td style="text-align:right">`x</td><td style="text-align:center">y`</td><td>z</td></tr>' +
        '<tr><td style="text-align:left">2</td><td style="text-align:right"></td><td style="text-align:center"><strong>3</strong></td></tr>' +
        '</tbody></table>\n',
    ],
    ['a table without outer pipes', 'a | b\n--|--\n1 | `2`', '<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td><code>2</code></td></tr></tbody></table>\n'],
  ]);
});

describe('code', () => {
  prints([
    ['a fence prints its lines as written', '```js\n[[a]] %%x%% <b>\n  y\n```', '<pre><code>[[a]] %%x%% &lt;b&gt;\n  y</code></pre>\n'],
    ['indented code prints comments and wikilinks as written', '    %%c%% [[a]]\n    b', '<pre><code>%%c%% [[a]]\nb</code></pre>\n'],
    ['a fence in a quote loses the quote markers', '> ```\n> 코드 [[a]]\n>   둘\n> ```', '<blockquote><pre><code>코드 [[a]]\n  둘</code></pre>\n</blockquote>\n'],
    ['inline code prints a wikilink and a comment as written', '`[[a]] %%b%% <i>`', '<p><code>[[a]] %%b%% &lt;i&gt;</code></p>\n'],
    [
      'a fence opened by four backticks is closed (for the pieces) by three; the parser keeps the code going',
      '````\na\n```\n뒤 [[b]]',
      '<pre><code>a\n```\n뒤 [[b]]</code></pre>\n',
    ],
  ]);
});

describe('the note’s own markup', () => {
  prints([
    [
      'links print as text: the label, else the address; autolinks and bare addresses',
      '[글](http://a.com "제목") [](http://b.com) <https://c.com> https://d.com',
      '<p><span class="mf-print-link">글</span> <span class="mf-print-link">http://b.com</span> ' +
        '<span class="mf-print-link">https://c.com</span> <span class="mf-print-link">https://d.com</span></p>\n',
    ],
    [
      'wikilinks: a heading after " › ", a block id, an alias as written, an empty alias',
      '[[a#b]] [[a#^c]] [[a| b ]] [[a|]]',
      '<p><span class="mf-print-wikilink">a › b</span> <span class="mf-print-wikilink">a › c</span> ' +
        '<span class="mf-print-wikilink"> b </span> <span class="mf-print-wikilink"></span></p>\n',
    ],
    [
      'embeds: a file that is no image, its part, an image with a width, one without an address, one not in the map',
      '![[문서.pdf]] ![[문서.pdf|설명]] ![[ 그림/고양이.png |200]] ![[없는.png]] ![[모르는.png#x]]',
      '<p><span class="mf-print-embed">문서.pdf</span> <span class="mf-print-embed">설명</span> ' +
        '<img src="app://localhost/asset/1" alt="고양이.png" width="200"> <span class="mf-print-missing">[없는.png]</span> ' +
        '<span class="mf-print-missing">[모르는.png#x]</span></p>\n',
    ],
    [
      'Markdown images: alt and size, a missing one by its alt or its target, an address escaped',
      '![고양이|300x200](그림/고양이.png) ![](없는.png) ![빈](없음.png) ![alt](<a b.png>)',
      '<p><img src="app://localhost/asset/1" alt="고양이" width="300" height="200"> <span class="mf-print-missing">[없는.png]</span> ' +
        '<span class="mf-print-missing">[빈]</span> <img src="app://x/&quot;q&quot;" alt="alt"></p>\n',
    ],
    [
      'highlights and tags',
      '==형광== ===아님=== == 아님== #태그 #123 a#아님 (#괄호) #a/b-c\n#줄머리',
      '<p><mark>형광</mark> ===아님=== == 아님== <span class="mf-print-tag">#태그</span> #123 a#아님 ' +
        '(<span class="mf-print-tag">#괄호</span>) <span class="mf-print-tag">#a/b-c</span><br>\n<span class="mf-print-tag">#줄머리</span></p>\n',
    ],
    ['comments vanish, across lines; an unclosed one stays', '앞%%\n여러 줄\n%%뒤 %%열린', '<p>앞뒤 %%열린</p>\n'],
    [
      'emphasis with Korean particles, strikethrough; subscript, superscript and emoji as written',
      '**(굵게)**는 이*(말)*과 ~~지움~~ H~2~O x^2^ :smile:',
      '<p><strong>(굵게)</strong>는 이<em>(말)</em>과 <del>지움</del> H~2~O x^2^ :smile:</p>\n',
    ],
  ]);
});

describe('everything else from the note is escaped', () => {
  prints([
    ['text', 'a "따옴" \'홑\' & < >', '<p>a &quot;따옴&quot; \'홑\' &amp; &lt; &gt;</p>\n'],
    ['a script block', '<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n'],
    [
      'an HTML block keeps only the formatting tags without attributes, in lower case, self-closing ones without the slash',
      '<div onclick="y">\n<B>굵게</B><Script>x</Script><BR/><br /><s>s</s><mark a=1>m</mark>\n</div>',
      '<p>&lt;div onclick=&quot;y&quot;&gt;\n<b>굵게</b>&lt;Script&gt;x&lt;/Script&gt;<br><br><s>s</s>&lt;mark a=1&gt;m</mark>\n&lt;/div&gt;</p>\n',
    ],
    [
      'inline tags the same way',
      '말 <u>밑줄</u> <b class="x">b</b> <img src=x onerror=alert(1)> <sub>1</sub>',
      '<p>말 <u>밑줄</u> &lt;b class=&quot;x&quot;&gt;b</b> &lt;img src=x onerror=alert(1)&gt; <sub>1</sub></p>\n',
    ],
    ['entities of the plain form pass, others show', '&amp; &copy; &#123; &#x41; &bogus &;', '<p>&amp; &copy; &#123; &#x41; &amp;bogus &amp;;</p>\n'],
    ['a backslash escape prints its character', '\\*별\\* \\<b\\>', '<p>*별* &lt;b&gt;</p>\n'],
  ]);
});

describe('front matter and line endings', () => {
  prints([
    ['a note with only front matter prints nothing', '---\ntitle: x\n---\n', ''],
    ['front matter and one line break after it are dropped', '---\na: 1\n---\n\n본문', '<p>본문</p>\n'],
    ['CR LF and lone CR read as line breaks', '---\r\na: 1\r\n---\r\n본문\r\n둘째\r셋째', '<p>본문<br>\n둘째<br>\n셋째</p>\n'],
    ['"---" without a closing line is no front matter', '---\n본문', '<hr>\n<p>본문</p>\n'],
  ]);
});

describe('math', () => {
  prints([
    [
      'inline and one-line display formulas, a display block on lines of its own; dollars of prices are no math',
      '$x$ 와 $$y$$ 그리고 $5 and $10\n\n$$\na^2\n$$\n\n\\$z$',
      '<p>[I:x] 와 <span class="mf-print-math">[D:y]</span> 그리고 $5 and $10</p>\n<div class="mf-print-math">[D:a^2]</div>\n<p>$z$</p>\n',
    ],
    ['a quote that is no callout has its math typeset', '> 인용 $x$', '<blockquote><p>인용 [I:x]</p>\n</blockquote>\n'],
    [
      'math in a callout prints as its source',
      '> [!note] $t$\n> 본문 $y$',
      '<div class="mf-print-callout" data-type="note"><div class="mf-print-callout-title">$t$</div>\n<p>본문 $y$</p>\n</div>\n',
    ],
    ['math in code prints as its source', '```\n$x$\n```\n\n`$y$`', '<pre><code>$x$</code></pre>\n<p><code>$y$</code></p>\n'],
  ], true);

  it('typesets with the math library, which trusts no command of the note', async () => {
    const loading = loadMathRenderer();
    // jsdom does not load style sheets: announce it.
    for (const link of document.head.querySelectorAll('link[rel="stylesheet"]')) link.dispatchEvent(new Event('load'));
    const printed = renderNoteHtml('$x^2$ $\\href{javascript:alert(1)}{y}$', images, await loading);
    expect(printed).toContain('class="katex"');
    expect(printed).not.toMatch(/<a\b|href=/);
  });

  it('without a math renderer formulas stay as their source', () => {
    expect(html('$x$ 와 $$y$$')).toBe('<p>$x$ 와 $$y$$</p>\n');
  });
});

describe('placeholders cannot be forged', () => {
  // What a placeholder looks like: U+E000, a number, U+E001.
  const fake = (n: number) => `\uE000${n}\uE001`;

  prints([
    ['in a paragraph, after a real piece', `[[a]] ${fake(0)} ${fake(1)}`, '<p><span class="mf-print-wikilink">a</span> &#xE000;0&#xE001; &#xE000;1&#xE001;</p>\n'],
    ['in inline code', `\`${fake(0)}\` [[a]]`, '<p><code>&#xE000;0&#xE001;</code> <span class="mf-print-wikilink">a</span></p>\n'],
    ['in a fence', `[[a]]\n\n\`\`\`\n${fake(0)}\n\`\`\``, '<p><span class="mf-print-wikilink">a</span></p>\n<pre><code>&#xE000;0&#xE001;</code></pre>\n'],
    ['in indented code', `[[a]]\n\n    ${fake(0)} [[b]]`, '<p><span class="mf-print-wikilink">a</span></p>\n<pre><code>&#xE000;0&#xE001; [[b]]</code></pre>\n'],
    ['lone markers', 'a\uE000b\uE001c \uE001\uE000', '<p>a&#xE000;b&#xE001;c &#xE001;&#xE000;</p>\n'],
    ['in an image’s alt text', `![${fake(0)}](없는.png) [[a]]`, '<p><span class="mf-print-missing">[&#xE000;0&#xE001;]</span> <span class="mf-print-wikilink">a</span></p>\n'],
  ]);
});

describe('the images a note shows', () => {
  it('lists image embeds and Markdown images once each, in order, outside fences', () => {
    const text = [
      '![[그림/a.png|200]] ![[문서.pdf]] ![[b.JPG#x]]',
      '![설명](c.png) ![](<d e.png>) ![[그림/a.png]]',
      '```',
      '![[e.png]] ![](f.png)',
      '```',
      '![](  g.gif )',
    ].join('\r\n');
    expect(embeddedImageTargets(text)).toEqual(['그림/a.png', 'b.JPG#x', 'c.png', 'd e.png', 'g.gif']);
  });
});

describe('fences', () => {
  it('transforms only the runs outside fences; four backticks close at three; backticks do not close tildes', () => {
    const seen: string[] = [];
    const out = outsideCodeFences('a\n````\nb\n```\nc\n   ~~~ info\nd\n```\ne\n~~~~~\nf', (run) => {
      seen.push(run);
      return run.toUpperCase();
    });
    expect(seen).toEqual(['a', 'c', 'f']);
    expect(out).toBe('A\n````\nb\n```\nC\n   ~~~ info\nd\n```\ne\n~~~~~\nF');
  });
});

describe('escapeHtml', () => {
  it('escapes &, <, > and the double quote, and keeps single quotes', () => {
    expect(escapeHtml(`<a href="x">'&'</a>`)).toBe('&lt;a href=&quot;x&quot;&gt;\'&amp;\'&lt;/a&gt;');
  });
});
