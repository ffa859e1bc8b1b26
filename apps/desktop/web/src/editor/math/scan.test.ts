import { ChangeSet, Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { MATH_BLOCK_MAX_LINES, rescanDisplayMath, scanDisplayMath, scanDisplayMathBlocks, scanMath } from './scan';

/** Each range as its source, "$$" ranges marked D. */
const ranges = (text: string) =>
  scanMath(text).map((m) => `${m.display ? 'D' : 'I'} ${text.slice(m.from, m.to)} [${text.slice(m.innerFrom, m.innerTo)}]`);

describe('scanMath', () => {
  it.each<[string, string, string[]]>([
    ['inline', '값은 $x^2$ 이다', ['I $x^2$ [x^2]']],
    ['two side by side', '$a$$b$', ['I $a$ [a]', 'I $b$ [b]']],
    ['two with a blank', '$a$ $b$', ['I $a$ [a]', 'I $b$ [b]']],
    ['money is no math', '$5 and $10', []],
    ['no closing before a digit', '$x$2', []],
    ['a closer after a blank does not count', '$a $b$', ['I $a $b$ [a $b]']],
    ['an opener before a blank does not open', '$ a$', []],
    ['escaped dollar', '\\$5 and $x$', ['I $x$ [x]']],
    ['escaped dollar inside', '$a\\$b$', ['I $a\\$b$ [a\\$b]']],
    ['display on one line', '$$ x $$ 뒤', ['D $$ x $$ [ x ]']],
    ['blank display is skipped', '$$  $$ $y$', ['I $y$ [y]']],
    ['unclosed display', '$$ x', []],
    ['a dollar at the end', '끝 $', []],
  ])('%s', (_name, text, expected) => {
    expect(ranges(text)).toEqual(expected);
  });

  it('adds the offset to every position', () => {
    expect(scanMath('$a$', 10)).toEqual([{ from: 10, to: 13, innerFrom: 11, innerTo: 12, display: false }]);
  });
});

const blocks = (...lines: string[]) => {
  const doc = Text.of(lines);
  return scanDisplayMathBlocks(doc).map((b) => [doc.lineAt(b.from).number, doc.lineAt(b.to).number, b.tex]);
};

describe('scanDisplayMathBlocks', () => {
  it.each<[string, string[], (number | string)[][]]>([
    ['three lines', ['$$', 'a^2', '$$'], [[1, 3, 'a^2']]],
    ['text on the fence lines', ['  $$ a', 'b', 'c $$  '], [[1, 3, 'a\nb\nc ']]],
    ['a one-line formula is no block', ['$$ x $$', 'y', '$$'], []],
    ['two dollars in the rest make it one line', ['$$ a $$ b', '$$'], []],
    ['four blanks are no opening', ['    $$', 'x', '$$'], []],
    ['blank TeX is no block; the closing line may open the next', ['$$', '', '$$', 'x', '$$'], [[3, 5, 'x']]],
    ['inside a fence', ['```', '$$', 'x', '$$', '```', '$$', 'y', '$$'], [[6, 8, 'y']]],
    ['a longer fence closes only with a long enough run', ['~~~~', '~~~', '$$', 'x', '$$', '~~~~', 'z'], []],
    ['after the front matter', ['---', '$$', '---', '$$', 'x', '$$'], [[4, 6, 'x']]],
    ['a front matter that never closes is scanned from the top', ['---', '$$', 'x', '$$'], [[2, 4, 'x']]],
    ['the walk goes on after a block', ['$$', 'a', '$$', '$$', 'b', '$$'], [[1, 3, 'a'], [4, 6, 'b']]],
  ])('%s', (_name, lines, expected) => {
    expect(blocks(...lines)).toEqual(expected);
  });

  it('looks for the closing line at most 200 lines ahead', () => {
    const filler = Array.from({ length: MATH_BLOCK_MAX_LINES - 1 }, () => 'x');
    expect(blocks('$$', ...filler, '$$')).toEqual([[1, MATH_BLOCK_MAX_LINES + 1, ['', ...filler].join('\n').slice(1)]]);
    expect(blocks('$$', ...filler, 'x', '$$')).toEqual([]);
  });
});

describe('rescanDisplayMath', () => {
  it('after every edit equals a fresh scan (blocks, fences and where scanning starts)', () => {
    const pieces = ['$$', 'x', '$$', '```', '~~~~', '글', '', '---', '...', '$$ a $$', 'b $$', '  $$ c'];
    let seed = 11;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const lines = Array.from({ length: 400 }, () => pieces[next(pieces.length)]!);
    let doc = Text.of(lines);
    let scan = scanDisplayMath(doc);
    for (let i = 0; i < 400; i += 1) {
      const line = doc.line(1 + next(doc.lines));
      const at = line.from + next(line.length + 1);
      const insert = next(3) === 0 ? '' : `${pieces[next(pieces.length)]}${next(2) === 0 ? '\n' : ''}`;
      const to = Math.min(doc.length, at + next(6));
      const changes = ChangeSet.of([{ from: at, to, insert }], doc.length);
      doc = changes.apply(doc);
      scan = rescanDisplayMath(scan, changes, doc);
      expect(scan).toEqual(scanDisplayMath(doc));
    }
  });

  it('a far block search reaching into the edit is found again', () => {
    const filler = Array.from({ length: 150 }, () => 'x');
    let doc = Text.of(['$$', ...filler, '끝']);
    let scan = scanDisplayMath(doc);
    expect(scan.blocks).toEqual([]);
    const changes = ChangeSet.of([{ from: doc.length, insert: ' $$' }], doc.length);
    doc = changes.apply(doc);
    scan = rescanDisplayMath(scan, changes, doc);
    expect(scan.blocks.map((b) => [doc.lineAt(b.from).number, doc.lineAt(b.to).number])).toEqual([[1, 152]]);
  });
});
