import { markdownLanguage } from '@codemirror/lang-markdown';
import type { MarkdownParser } from '@lezer/markdown';
import { describe, expect, it } from 'vitest';
import { koreanEmphasisExtension } from './koreanEmphasis';

const standard = markdownLanguage.parser as MarkdownParser;
const korean = standard.configure([koreanEmphasisExtension]);

/** The emphasis nodes of a one-line text, as "Name:text". */
function emphasis(parser: typeof standard, text: string): string[] {
  const found: string[] = [];
  parser.parse(text).iterate({
    enter(node) {
      if (node.name === 'Emphasis' || node.name === 'StrongEmphasis') {
        found.push(`${node.name}:${text.slice(node.from, node.to)}`);
      }
    },
  });
  return found;
}

describe('KoreanEmphasis', () => {
  it.each([
    // text, CommonMark alone, with the rule
    ['**굵게**는', ['StrongEmphasis:**굵게**'], ['StrongEmphasis:**굵게**']],
    ['**(굵게)**는', [], ['StrongEmphasis:**(굵게)**']],
    ['**(굵게)** 는', ['StrongEmphasis:**(굵게)**'], ['StrongEmphasis:**(굵게)**']],
    ['이것은**(강조)**', [], ['StrongEmphasis:**(강조)**']],
    ['이*(말)*', [], ['Emphasis:*(말)*']],
    ['"인용"*은* 끝', ['Emphasis:*은*'], ['Emphasis:*은*']],
    ['*"인용"*은 끝', [], ['Emphasis:*"인용"*']],
    ['a**(b)**c', [], []],
    ['__(굵게)__는', [], []],
    ['**굵게** 그리고 ***(둘)***은', ['StrongEmphasis:**굵게**'], [
      'StrongEmphasis:**굵게**',
      'Emphasis:***(둘)***',
      'StrongEmphasis:**(둘)**',
    ]],
  ])('%j', (text, commonMark, withRule) => {
    expect(emphasis(standard, text)).toEqual(commonMark);
    expect(emphasis(korean, text)).toEqual(withRule);
  });

  it('gives the marks as EmphasisMark children', () => {
    const marks: string[] = [];
    korean.parse('**(인용)**은').iterate({
      enter(node) {
        if (node.name === 'EmphasisMark') marks.push(`${node.from}-${node.to}`);
      },
    });
    expect(marks).toEqual(['0-2', '6-8']);
  });
});
