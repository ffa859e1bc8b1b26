import { describe, expect, it } from 'vitest';
import { previewState } from '../livePreview/testing';
import { linkAt, webAddress } from './linkAt';

/** The link at the "¦" of the text. */
function at(marked: string) {
  const { state } = previewState(marked);
  return linkAt(state, state.selection.main.head);
}

describe('webAddress', () => {
  it.each([
    ['https://a.kr', 'https://a.kr'],
    [' <HTTP://a.kr> ', 'HTTP://a.kr'],
    ['mailto:me@a.kr', 'mailto:me@a.kr'],
    ['www.a.kr', 'https://www.a.kr'],
    ['javascript:alert(1)', null],
    ['data:text/html,x', null],
    ['file:///etc/passwd', null],
    ['ftp://a.kr', null],
    ['a.md', null],
  ])('%j', (text, expected) => {
    expect(webAddress(text)).toBe(expected);
  });
});

describe('linkAt', () => {
  it.each([
    ['wikilink, inside', '앞 [[다른 ¦노트#제목|별칭]]', { kind: 'wikilink', inner: '다른 노트#제목|별칭' }],
    ['wikilink, at its start', '¦[[a]]', { kind: 'wikilink', inner: 'a' }],
    ['wikilink, at its end', '[[a]]¦', { kind: 'wikilink', inner: 'a' }],
    ['an embed is no wikilink', '![[그¦림.png]]', null],
    ['tag', '글 #태¦그', { kind: 'tag', tag: '#태그' }],
    ['tag inside inline code', '`#태¦그`', null],
    ['tag inside a link', '[#태¦그](https://a.kr)', { kind: 'url', url: 'https://a.kr' }],
    ['Markdown link text to a note', '[노¦트](다른%20노트.md)', { kind: 'local', target: '다른%20노트.md' }],
    ['Markdown link destination to a note', '[노트](다른¦노트.md)', null],
    ['angle-bracket destination', '[노¦트](<다른 노트.md>)', { kind: 'local', target: '다른 노트.md' }],
    ['web link text', '[글¦](https://a.kr)', { kind: 'url', url: 'https://a.kr' }],
    ['web link destination', '[글](https://¦a.kr)', { kind: 'url', url: 'https://a.kr' }],
    ['bare www address', '주소 www.¦a.kr 끝', { kind: 'url', url: 'https://www.a.kr' }],
    ['autolink', '<https://a¦.kr>', { kind: 'url', url: 'https://a.kr' }],
    ['anchor link', '[위¦로](#제목)', null],
    ['javascript link', '[누¦르기](javascript:alert(1))', null],
    ['data link', '[누¦르기](data:text/html,x)', null],
    ['file link', '[파¦일](file:///etc/passwd)', null],
    ['image destination, local', '![그림](그¦림.png)', null],
    ['image destination, web', '![그림](https://a.kr/¦a.png)', { kind: 'url', url: 'https://a.kr/a.png' }],
    ['plain text', '그냥 글¦', null],
  ])('%s', (_name, text, expected) => {
    expect(at(text)).toEqual(expected);
  });
});
