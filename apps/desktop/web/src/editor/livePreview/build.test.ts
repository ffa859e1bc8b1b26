import { describe, expect, it } from 'vitest';
import { livePreviewOptions, plainModeFacet, readingModeFacet } from '../facets';
import { livePreviewDecorations } from './build';
import { dump, previewState } from './testing';

const resolveImage = async () => 'data:image/png;base64,AA==';

/** The dump of the whole text's preview; "¦" marks the cursor (focused editor), none: unfocused. */
function preview(marked: string, extensions = [livePreviewOptions.of({ resolveImage })]): string[] {
  const { state, focused } = previewState(marked, extensions);
  return dump(state, livePreviewDecorations(state, [{ from: 0, to: state.doc.length }], focused));
}

describe('inline marks', () => {
  it.each<[string, string, string[]]>([
    ['strong, cursor elsewhere', '**굵게** 끝', ['mf-strong "**굵게**"', 'hide "**"', 'hide "**"']],
    ['strong, cursor right after', '**굵게**¦ 끝', ['mf-strong "**굵게**"', 'mf-syntax "**"', 'mf-syntax "**"']],
    ['Korean emphasis before a particle', '**(인용)**은', ['mf-strong "**(인용)**"', 'hide "**"', 'hide "**"']],
    ['emphasis', '*기울임*', ['mf-em "*기울임*"', 'hide "*"', 'hide "*"']],
    ['strikethrough', '~~지움~~', ['mf-strike "~~지움~~"', 'hide "~~"', 'hide "~~"']],
    ['inline code', '`코드`', ['mf-code "`코드`"', 'hide "`"', 'hide "`"']],
    ['inline code revealed', '`코¦드`', ['mf-code "`코드`"', 'mf-syntax "`"', 'mf-syntax "`"']],
    ['highlight', '==중요==', ['hide "=="', 'mf-highlight "중요"', 'hide "=="']],
    ['highlight revealed', '==중요==¦', ['mf-syntax "=="', 'mf-highlight "중요"', 'mf-syntax "=="']],
    ['tag', '글 #태그', ['mf-tag "#태그"']],
    ['tag inside inline code', '`#태그`', ['mf-code "`#태그`"', 'hide "`"', 'hide "`"']],
  ])('%s', (_name, text, expected) => {
    expect(preview(text)).toEqual(expected);
  });
});

describe('headings', () => {
  it.each<[string, string, string[]]>([
    ['ATX, cursor elsewhere', '# 제목\n\n본문¦', ['line 1: mf-h mf-h1', 'hide "# "']],
    ['ATX, cursor on its line', '# 제¦목', ['line 1: mf-h mf-h1', 'mf-syntax "#"']],
    ['closing sequence', '## 제목 ##', ['line 1: mf-h mf-h2', 'hide "## "', 'hide " ##"']],
    ['setext keeps its underline, dimmed', '제목\n줄\n===\n\n¦', ['line 1: mf-h mf-h1', 'line 2: mf-h mf-h1', 'mf-syntax "==="']],
  ])('%s', (_name, text, expected) => {
    expect(preview(text)).toEqual(expected);
  });
});

describe('links and images', () => {
  it.each<[string, string, string[]]>([
    ['wikilink with alias', '[[노트|별칭]]', ['hide "[[노트|"', 'mf-wikilink "별칭"', 'hide "]]"']],
    ['wikilink revealed', '[[노트]]¦', ['mf-syntax "[["', 'mf-wikilink "노트"', 'mf-syntax "]]"']],
    ['wikilink with an empty alias keeps its source', '[[노트|]]', ['mf-syntax "[[노트|]]"']],
    ['wikilink inside inline code', '`[[노트]]`', ['mf-code "`[[노트]]`"', 'hide "`"', 'hide "`"']],
    ['Markdown link', '[글](https://example.com)', ['hide "["', 'mf-link "글"', 'hide "](https://example.com)"']],
    ['Markdown link revealed', '[글¦](a.md)', ['mf-syntax "["', 'mf-link "글"', 'mf-syntax "](a.md)"']],
    ['bare address', '주소 https://example.com 끝', ['mf-link "https://example.com"']],
    ['autolink', '<https://example.com>', ['mf-link "<https://example.com>"']],
    ['tag inside a link is not a tag', '[#태그](a.md)', ['hide "["', 'mf-link "#태그"', 'hide "](a.md)"']],
    ['image embed with a width', '![[그림.png|300]]', ['image 그림.png alt="" 300xauto "![[그림.png|300]]"']],
    ['image embed revealed', '![[그림.png]]¦', ['mf-syntax "![[그림.png]]"']],
    ['embed of a note stays text', '![[노트]]', []],
    ['local Markdown image', '![설명](그림.png)', ['image 그림.png alt="설명" autoxauto "![설명](그림.png)"']],
    ['remote Markdown image stays source', '![설명](https://example.com/a.png)', ['mf-syntax "![설명](https://example.com/a.png)"']],
    ['data image stays source', '![](DATA:image/png;base64,AA==)', ['mf-syntax "![](DATA:image/png;base64,AA==)"']],
  ])('%s', (_name, text, expected) => {
    expect(preview(text)).toEqual(expected);
  });

  it('without resolveImage images stay dimmed source and embeds are not decorated', () => {
    expect(preview('![설명](그림.png) ![[그림.png]]', [])).toEqual(['mf-syntax "![설명](그림.png)"']);
  });
});

describe('lists, tasks and rules', () => {
  it.each<[string, string, string[]]>([
    ['bullet', '- 항목', ['bullet "-"']],
    ['bullet revealed', '- ¦항목', ['mf-listmark "-"']],
    ['ordered', '1. 항목', ['mf-listmark "1."']],
    ['task', '- [ ] 할 일', ['hide "- "', 'checkbox [ ] "[ ]"']],
    ['done task', '- [x] 완료', ['hide "- "', 'checkbox [x] "[x]"', 'mf-task-done " 완료"']],
    ['task, cursor on its markers', '- [¦ ] 할 일', ['mf-listmark "-"', 'mf-syntax "[ ]"']],
    ['task, cursor at the text start', '- [ ] ¦할 일', ['mf-listmark "-"', 'mf-syntax "[ ]"']],
    ['task, cursor in its text', '- [ ] 할 ¦일', ['hide "- "', 'checkbox [ ] "[ ]"']],
    ['ordered task keeps its number', '1. [ ] 할 일', ['mf-listmark "1."', 'checkbox [ ] "[ ]"']],
    ['rule', '위\n\n---\n\n아래', ['rule "---"']],
    ['rule revealed', '위\n\n---¦\n\n아래', ['mf-syntax "---"']],
  ])('%s', (_name, text, expected) => {
    expect(preview(text)).toEqual(expected);
  });
});

describe('quotes, callouts, code and front matter', () => {
  it.each<[string, string, string[]]>([
    ['quote', '> 인용\n> 둘', ['line 1: mf-quote', 'hide "> "', 'line 2: mf-quote', 'hide "> "']],
    [
      'callout without a title shows its type',
      '> [!note]\n> 본문',
      [
        'line 1: mf-callout mf-callout-start',
        'hide "> "',
        'callout title note "[!note]"',
        'line 2: mf-callout mf-callout-end',
        'hide "> "',
      ],
    ],
    [
      'callout with a title',
      '> [!tip] 제목',
      ['line 1: mf-callout mf-callout-start mf-callout-end', 'hide "> "', 'hide "[!tip] "', 'mf-callout-title "제목"'],
    ],
    [
      'callout revealed',
      '> [!tip] 제¦목',
      [
        'line 1: mf-callout mf-callout-start mf-callout-end',
        'mf-syntax ">"',
        'mf-syntax "[!tip] "',
        'mf-callout-title "제목"',
      ],
    ],
    [
      'fenced code: language, dimmed fences, no marks inside',
      '```js 옵션\n**a** #b [[c]]\n```',
      [
        'line 1: mf-codeblock mf-codeblock-start',
        'mf-syntax "```"',
        'mf-code-language "js"',
        'mf-syntax " 옵션"',
        'line 2: mf-codeblock',
        'line 3: mf-codeblock mf-codeblock-end',
        'mf-syntax "```"',
      ],
    ],
    ['indented code', '    **a**', ['line 1: mf-codeblock mf-codeblock-start mf-codeblock-end']],
    ['front matter is left to its card', '---\ntags: [a]\n---\n# 제목', ['line 4: mf-h mf-h1', 'hide "# "']],
  ])('%s', (_name, text, expected) => {
    expect(preview(text)).toEqual(expected);
  });

  it('table delimiters stay visible, dimmed', () => {
    expect(preview('| a | b |\n| - | - |\n| 1 | 2 |').every((d) => d === 'mf-syntax "|"' || d === 'mf-syntax "| - | - |"')).toBe(true);
  });

  it('front matter that closes after the first 20000 characters is no front matter', () => {
    const text = `---\n${'a: 1\n'.repeat(4000)}---\n# 제목`;
    expect(preview(text)).toContain('mf-syntax "---"');
  });
});

describe('modes and reveal', () => {
  const text = '# 제목\n\n**굵게**¦';

  it('reading mode reveals nothing, even on the cursor', () => {
    expect(preview(text, [readingModeFacet.of(true)])).toEqual([
      'line 1: mf-h mf-h1',
      'hide "# "',
      'mf-strong "**굵게**"',
      'hide "**"',
      'hide "**"',
    ]);
  });

  it('plain mode has no decorations', () => {
    expect(preview(text, [plainModeFacet.of(true)])).toEqual([]);
  });

  it('a selection reveals only at its anchor unless revealOnSelection is given', () => {
    const selected = '¦**a** **b**¦';
    expect(preview(selected).filter((d) => d.startsWith('mf-syntax'))).toEqual(['mf-syntax "**"', 'mf-syntax "**"']);
    expect(
      preview(selected, [livePreviewOptions.of({ revealOnSelection: true })]).filter((d) => d.startsWith('mf-syntax')),
    ).toHaveLength(4);
  });

  it('only the visible ranges are decorated', () => {
    const { state } = previewState('**a**\n\n**b**');
    expect(dump(state, livePreviewDecorations(state, [{ from: 7, to: 12 }], false))).toEqual([
      'mf-strong "**b**"',
      'hide "**"',
      'hide "**"',
    ]);
  });
});
