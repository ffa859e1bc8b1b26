import { describe, expect, it } from 'vitest';
import { parseTable, splitTableRow } from './table';

describe('splitTableRow', () => {
  it.each<[string, string[]]>([
    ['| a | b |', ['a', 'b']],
    ['a | b', ['a', 'b']],
    ['| `x|y` | z |', ['`x|y`', 'z']],
    ['| a\\|b | c \\|', ['a|b', 'c |']],
    ['||', ['']],
  ])('%s', (line, cells) => {
    expect(splitTableRow(line)).toEqual(cells);
  });
});

describe('parseTable', () => {
  it('reads the header, the alignment of each delimiter cell and the rows as they are', () => {
    expect(parseTable('| a | b | c | d |\n|:-|-:|:-:|---|\n\n| 1 | 2 |')).toEqual({
      header: ['a', 'b', 'c', 'd'],
      align: ['left', 'right', 'center', null],
      rows: [['1', '2']],
    });
  });

  it.each([['one line', '| a |'], ['a second line that is no delimiter row', '| a |\n| b |']])('%s is no table', (_what, text) => {
    expect(parseTable(text)).toBeNull();
  });
});
