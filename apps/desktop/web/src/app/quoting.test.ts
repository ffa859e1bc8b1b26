import { describe, expect, it } from 'vitest';
import { applyQuoteTemplate, linkHeadingText, quoteWithSource, sourceLine } from './quoting';

describe('quoteWithSource', () => {
  it.each<[string, string, Parameters<typeof quoteWithSource>[1], string | null]>([
    ['white space alone gives nothing', ' \n\t\r\n ', { target: '원본', heading: null }, null],
    ['one line without a source', '  한 줄  ', null, '> 한 줄'],
    ['a source without a heading', '문장', { target: '자료/책', heading: null }, '> 문장\n> — [[자료/책]]'],
    ['a source and its heading', '문장', { target: '책', heading: '2장 요약' }, '> 문장\n> — [[책#2장 요약]]'],
    ['a heading made safe for the link', '문장', { target: '책', heading: ' A | B ]] #c^d [e' }, '> 문장\n> — [[책#A B c d e]]'],
    ['a heading of link characters only is left out', '문장', { target: '책', heading: '#|]' }, '> 문장\n> — [[책]]'],
    ['an empty middle line', '첫째\r\n\r\n셋째', { target: '책', heading: null }, '> 첫째\n>\n> 셋째\n> — [[책]]'],
    ['old Mac line breaks', '가\r나', null, '> 가\n> 나'],
    ['a source without a target', '문장', { target: '', heading: '제목' }, '> 문장'],
  ])('%s', (_name, text, source, expected) => {
    expect(quoteWithSource(text, source)).toBe(expected);
  });

  it('link heading text collapses runs of white space', () => {
    expect(linkHeadingText('  가\t\t나 \n 다 ')).toBe('가 나 다');
  });
});

describe('applyQuoteTemplate', () => {
  it.each([
    ['an empty template', '', `${sourceLine('원본')}\n\n`],
    ['a template with front matter', '---\ntags: [a]\n---\n# {{title}}\n본문', `---\ntags: [a]\n---\n${sourceLine('원본')}\n\n# {{title}}\n본문`],
    ['a template without front matter', '# {{title}}\n', `${sourceLine('원본')}\n\n# {{title}}\n`],
    ['"{{source}}" twice', '출처 {{source}}, 또 {{source}}', '출처 [[원본]], 또 [[원본]]'],
  ])('%s', (_name, template, expected) => {
    expect(applyQuoteTemplate(template, '원본')).toBe(expected);
  });
});
