import { describe, expect, it } from 'vitest';
import { findHeading, headingAt, headingText, outlineOf } from './outline';

describe('headingText', () => {
  it.each([
    ['  제목 ##  ', '제목'],
    ['[[폴더/노트]]', '노트'],
    ['[[노트#절|별칭]] 보기', '별칭 보기'],
    ['![[그림.png|캡션]]', '캡션'],
    ['[글](a.md) 와 `코드`', '글 와 코드'],
    ['**굵게** *기울임* ~~지움~~ <b>태그</b>', '굵게 기울임 지움 태그'],
  ])('%j', (source, expected) => {
    expect(headingText(source)).toBe(expected);
  });
});

describe('outlineOf', () => {
  it('finds ATX and setext headings outside front matter and fences', () => {
    const text = [
      '---',
      'title: # 아님',
      '---',
      '# 하나 #',
      '```',
      '# 코드 안',
      '````',
      '## 둘',
      '~~~~',
      '# 아직 코드',
      '~~~',
      '~~~~',
      '셋',
      '---',
      '',
      '---',
      '#',
      '##   ',
      '#태그',
    ].join('\n');
    expect(outlineOf(text).map((h) => [h.level, h.title, text.slice(h.position).split('\n')[0]])).toEqual([
      [1, '하나', '# 하나 #'],
      [2, '둘', '## 둘'],
      [2, '셋', '셋'],
    ]);
  });

  it('looks headings up by title key and by position', () => {
    const text = '머리말\n\n# Intro  [[x]]\n\n## 사용 #방법\n본문';
    const outline = outlineOf(text);
    expect(findHeading(outline, ' intro   x ')?.level).toBe(1);
    expect(findHeading(outline, '사용 방법')?.level).toBe(2);
    expect(findHeading(outline, '#')).toBeNull();
    expect(headingAt(outline, 0)).toBeNull();
    expect(headingAt(outline, text.length)?.title).toBe('사용 #방법');
  });
});
