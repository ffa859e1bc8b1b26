import { describe, expect, it } from 'vitest';
import {
  frontmatterRange,
  parseCalloutHeader,
  scanEmbeds,
  scanHighlights,
  scanTags,
  scanWikilinks,
  slashQueryAt,
  toggleTaskMarker,
  wikilinkQueryAt,
} from './scanners';

const texts = (text: string, ranges: { from: number; to: number }[]) => ranges.map((r) => text.slice(r.from, r.to));

describe('frontmatterRange', () => {
  it.each([
    ['---\na: 1\n---\n본문', { from: 0, to: 12 }],
    ['---\n...', { from: 0, to: 7 }],
    ['---\na: 1\n---', { from: 0, to: 12 }],
    ['---', null],
    ['---\n', null],
    ['---\na: 1\n', null],
    ['--- \na\n---', null],
    [' ---\na\n---', null],
    ['---\na\n --- \n---\n', { from: 0, to: 15 }],
    ['본문\n---\na\n---', null],
  ])('%j', (text, expected) => {
    expect(frontmatterRange(text)).toEqual(expected);
  });
});

describe('scanWikilinks', () => {
  it('reports the brackets, the inner text and the alias start, shifted by the offset', () => {
    const text = 'x [[a]] y [[노트|별칭]] [[b|]]';
    expect(scanWikilinks(text, 100)).toEqual([
      { from: 102, to: 107, innerFrom: 104, innerTo: 105, aliasFrom: null },
      { from: 110, to: 119, innerFrom: 112, innerTo: 117, aliasFrom: 115 },
      { from: 120, to: 126, innerFrom: 122, innerTo: 124, aliasFrom: 124 },
    ]);
  });

  it.each([
    ['![[그림.png]]', []],
    ['![[그림.png]] [[a]]', ['[[a]]']],
    ['[[]] [[a]b]] [[a\nb]]', []],
    ['[[[a]]', ['[[a]]']],
    ['[[a#제목|별칭]]', ['[[a#제목|별칭]]']],
    ['[[a|b|c]]', ['[[a|b|c]]']],
  ])('%j', (text, expected) => {
    expect(texts(text, scanWikilinks(text))).toEqual(expected);
  });

  it('embeds are found by scanEmbeds with their inner text', () => {
    expect(scanEmbeds('a ![[그림.png|300]] [[b]]', 5)).toEqual([{ from: 7, to: 22, inner: '그림.png|300' }]);
  });
});

describe('scanTags', () => {
  it.each([
    ['#태그', ['#태그']],
    ['(#태그)', ['#태그']],
    ['a#태그', []],
    ['#태그#', ['#태그']],
    ['##태그', []],
    ['#123', []],
    ['#2024년 #a/b-c #_x', ['#2024년', '#a/b-c', '#_x']],
    ['# 제목', []],
    ['문장 끝 #태그, 다음', ['#태그']],
  ])('%j', (text, expected) => {
    expect(texts(text, scanTags(text))).toEqual(expected);
  });

  it('adds the offset', () => {
    expect(scanTags('x #a', 10)).toEqual([{ from: 12, to: 14 }]);
  });
});

describe('scanHighlights', () => {
  it.each([
    ['==a==', ['==a==']],
    ['앞 ==강조 문장== 뒤', ['==강조 문장==']],
    ['== a==', []],
    ['==a ==', []],
    ['===a===', []],
    ['==a\nb==', []],
    ['==a== ==b==', ['==a==', '==b==']],
  ])('%j', (text, expected) => {
    expect(texts(text, scanHighlights(text))).toEqual(expected);
  });

  it('reports the inner text', () => {
    expect(scanHighlights('x ==ab==', 1)).toEqual([{ from: 3, to: 9, innerFrom: 5, innerTo: 7 }]);
  });
});

describe('parseCalloutHeader', () => {
  it.each([
    ['> [!note]', { markerFrom: 2, markerTo: 9, type: 'note', hasTitle: false }],
    ['> [!WARNING]- 제목', { markerFrom: 2, markerTo: 14, type: 'warning', hasTitle: true }],
    ['  >[!tip]+  ', { markerFrom: 3, markerTo: 12, type: 'tip', hasTitle: false }],
    ['> [!my_type-2] 제목', { markerFrom: 2, markerTo: 15, type: 'my_type-2', hasTitle: true }],
    ['> > [!note]', null],
    ['> [!1note]', null],
    ['> [note]', null],
    ['[!note]', null],
  ])('%j', (line, expected) => {
    expect(parseCalloutHeader(line)).toEqual(expected);
  });
});

describe('toggleTaskMarker', () => {
  it.each([
    ['- [ ] a', 2, { from: 3, to: 4, insert: 'x' }],
    ['- [x] a', 2, { from: 3, to: 4, insert: ' ' }],
    ['- [X] a', 2, { from: 3, to: 4, insert: ' ' }],
    ['[ ]', 0, { from: 1, to: 2, insert: 'x' }],
    ['- [-] a', 2, null],
    ['- [ ] a', 1, null],
    ['[ ', 0, null],
  ])('%j at %i', (text, index, expected) => {
    expect(toggleTaskMarker(text, index)).toEqual(expected);
  });
});

describe('completion queries', () => {
  it.each([
    ['/', { slashAt: 0, query: '' }],
    ['  /표', { slashAt: 2, query: '표' }],
    ['a /표', null],
    ['/표 a', null],
    ['//', null],
  ])('slash %j', (before, expected) => {
    expect(slashQueryAt(before)).toEqual(expected);
  });

  it.each([
    ['x [[abc', { queryFrom: 4, query: 'abc' }],
    ['[[', { queryFrom: 2, query: '' }],
    ['[[a]] [[노', { queryFrom: 8, query: '노' }],
    ['[[a [[b', { queryFrom: 6, query: 'b' }],
    ['[[a|b', null],
    ['[[a#b', null],
    ['[[a]]', null],
    ['[a', null],
  ])('wikilink %j', (before, expected) => {
    expect(wikilinkQueryAt(before)).toEqual(expected);
  });
});
