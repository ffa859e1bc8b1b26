import { describe, expect, it } from 'vitest';
import { countText } from './textCount';

describe('countText', () => {
  it.each<[string, string, boolean, [number, number, number]]>([
    ['empty', '', true, [0, 0, 0]],
    ['Korean words', '한글 문서 하나', true, [8, 6, 3]],
    ['jamo composed before counting', '\u1112\u1161\u11ab\u1100\u1173\u11af', true, [2, 2, 1]],
    ['an astral emoji counts once', 'a😀b', true, [3, 3, 1]],
    ['line breaks separate words but are no characters', '하나\r\n둘\n셋', true, [4, 4, 3]],
    ['other white space counts as a character with spaces', 'a\tb\u3000c\u00a0d', true, [7, 4, 4]],
    ['front matter left out', '---\ntitle: 제목\n---\n본문 글', true, [4, 3, 2]],
    ['front matter kept when asked', '---\na\n---', false, [7, 7, 3]],
    ['only front matter', '---\ntitle: x\n---', true, [0, 0, 0]],
    ['only front matter with its line break', '---\ntitle: x\n---\n', true, [0, 0, 0]],
    ['a rule later is no front matter', 'x\n---\ny\n---\n', true, [8, 8, 4]],
    ['runs of white space are one separator', '  a   b  ', true, [9, 2, 2]],
  ])('%s', (_name, text, skip, [chars, charsNoSpace, words]) => {
    expect(countText(text, skip)).toEqual({ chars, charsNoSpace, words });
  });
});
