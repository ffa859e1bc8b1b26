import { describe, expect, it } from 'vitest';
import {
  alignTableColumn,
  cellText,
  deleteTableColumn,
  deleteTableRow,
  encodeCellText,
  insertTableColumn,
  insertTableRow,
  layoutTable,
  layoutTableRow,
  newTableText,
  parseTable,
  setCellText,
  splitTableRow,
  tableFromHeaderLine,
  type Alignment,
  type TableChange,
  type TableLayout,
} from './model';

function apply(text: string, changes: readonly (TableChange | null)[]): string {
  let out = text;
  for (const change of changes.filter((c): c is TableChange => c !== null).sort((a, b) => b.from - a.from)) {
    out = out.slice(0, change.from) + change.insert + out.slice(change.to);
  }
  return out;
}

const layout = (text: string): TableLayout => {
  const found = layoutTable(text);
  if (found === null) throw new Error(`no table: ${text}`);
  return found;
};

const T = (...lines: string[]) => lines.join('\n');

describe('splitTableRow', () => {
  it.each<[string, string, string[]]>([
    ['pipes at both ends', '| a | b |', ['a', 'b']],
    ['no outer pipes', 'a | b', ['a', 'b']],
    ['escaped pipe stays in the cell', '| a\\|b | c |', ['a|b', 'c']],
    ['escaped trailing pipe is text', '| a | b\\|', ['a', 'b|']],
    ['pipe inside backticks', '| `a|b` | c |', ['`a|b`', 'c']],
    ['empty cells', '|  |   |', ['', '']],
    ['a lone pipe', '|', ['']],
    ['surrounding blanks', '   | 한글 |  ', ['한글']],
  ])('%s', (_name, line, cells) => {
    expect(splitTableRow(line)).toEqual(cells);
  });
});

describe('parseTable', () => {
  it.each<[string, string, { header: string[]; align: Alignment[]; rows: string[][] } | null]>([
    [
      'alignments and short rows',
      T('| a | b | c | d |', '| :--- | ---: | :-: | --- |', '| 1 |', '| 1 | 2 | 3 | 4 | 5 |'),
      { header: ['a', 'b', 'c', 'd'], align: ['left', 'right', 'center', null], rows: [['1'], ['1', '2', '3', '4', '5']] },
    ],
    ['blank lines are skipped', T('a | b', '', '-|-'), { header: ['a', 'b'], align: [null, null], rows: [] }],
    ['second line is no delimiter row', T('| a |', '| b |'), null],
    ['a colon alone is no delimiter', T('| a |', '| : |'), null],
    ['one line', '| a |', null],
  ])('%s', (_name, text, model) => {
    expect(parseTable(text)).toEqual(model);
  });
});

describe('layoutTableRow', () => {
  it('gives raw and text spans, closure, and the offset', () => {
    expect(layoutTableRow('| a |b', 10)).toEqual({
      from: 10,
      to: 16,
      leadingPipe: true,
      cells: [
        { innerFrom: 11, innerTo: 14, textFrom: 12, textTo: 13, closed: true },
        { innerFrom: 15, innerTo: 16, textFrom: 15, textTo: 16, closed: false },
      ],
    });
  });

  it.each<[string, string, { leading: boolean; cells: [string, boolean][] }]>([
    ['escaped pipe does not split', '| a\\|b |', { leading: true, cells: [[' a\\|b ', true]] }],
    ['backticks hold a pipe', 'x | `|` |', { leading: false, cells: [['x ', true], [' `|` ', true]] }],
    ['escaped last pipe is no trailing pipe', '| a\\|', { leading: true, cells: [[' a\\|', false]] }],
    ['a lone pipe', '|', { leading: true, cells: [['', false]] }],
  ])('%s', (_name, line, expected) => {
    const row = layoutTableRow(line, 0);
    expect(row.leadingPipe).toBe(expected.leading);
    expect(row.cells.map((c) => [line.slice(c.innerFrom, c.innerTo), c.closed])).toEqual(expected.cells);
  });

  it('layoutTable counts skipped blank lines in the offsets and rejects a table without delimiter row', () => {
    const text = T('| a |', '', '|---|', '| 1 |');
    const found = layout(text);
    expect(found.lines.map((line) => text.slice(line.from, line.to))).toEqual(['| a |', '|---|', '| 1 |']);
    expect(found.columns).toBe(1);
    expect(layoutTable(T('| a |', '| b |'))).toBeNull();
    expect(layoutTable('| a |')).toBeNull();
  });
});

describe('cell text', () => {
  it.each<[string, string, string]>([
    ['pipe', 'a|b', 'a\\|b'],
    ['already escaped pipe is not escaped twice', 'a\\|b', 'a\\|b'],
    ['two lines', '첫 줄 \n 둘째 줄', '첫 줄<br>둘째 줄'],
    ['carriage returns', 'a\r\nb\rc', 'a<br>b<br>c'],
    ['trimmed', '  a  ', 'a'],
  ])('encodeCellText: %s', (_name, shown, encoded) => {
    expect(encodeCellText(shown)).toBe(encoded);
  });

  it('cellText reads escaped pipes and every form of line-break tag', () => {
    const text = T('| a\\|b | x<br>y<BR />z<br/>w |', '|---|---|', '| 1 |');
    const l = layout(text);
    expect([cellText(text, l, 0, 0), cellText(text, l, 0, 1)]).toEqual(['a|b', 'x\ny\nz\nw']);
    expect([cellText(text, l, 1, 1), cellText(text, l, 5, 0)]).toEqual(['', '']);
  });
});

const TABLE = T('| a | b |', '| --- | --- |', '| 1 | 2 |');

describe('setCellText', () => {
  it.each<[string, string, number, number, string, string]>([
    ['replaces the text span', TABLE, 1, 1, '둘', T('| a | b |', '| --- | --- |', '| 1 | 둘 |')],
    ['escapes a pipe', TABLE, 0, 0, 'a|b', T('| a\\|b | b |', '| --- | --- |', '| 1 | 2 |')],
    ['joins lines with <br>', TABLE, 1, 0, '첫\n둘', T('| a | b |', '| --- | --- |', '| 첫<br>둘 | 2 |')],
    ['fills an empty cell with blanks around', T('| a |', '|---|', '||'), 1, 0, 'x', T('| a |', '|---|', '| x |')],
    ['empties a cell', TABLE, 1, 0, '', T('| a | b |', '| --- | --- |', '|  | 2 |')],
    [
      'a short row without trailing pipe gets the missing cells',
      T('| a | b | c |', '|---|---|---|', '| 1'),
      1,
      2,
      '셋',
      T('| a | b | c |', '|---|---|---|', '| 1 |   | 셋 |'),
    ],
    [
      'a short closed row',
      T('| a | b |', '|---|---|', '| 1 |'),
      1,
      1,
      'x',
      T('| a | b |', '|---|---|', '| 1 | x |'),
    ],
  ])('%s', (_name, text, row, column, shown, expected) => {
    expect(apply(text, [setCellText(text, layout(text), row, column, shown)])).toBe(expected);
  });

  it.each<[string, string, number, number, string]>([
    ['same text', TABLE, 1, 1, '2'],
    ['same text read through escapes and tags', T('| a\\|b<br>c |', '|---|'), 0, 0, 'a|b\nc'],
    ['missing row', TABLE, 4, 0, 'x'],
    ['empty into an empty cell', T('| a |', '|---|', '|  |'), 1, 0, ''],
    ['empty into a missing cell', TABLE, 1, 5, ''],
  ])('no change: %s', (_name, text, row, column, shown) => {
    expect(setCellText(text, layout(text), row, column, shown)).toBeNull();
  });
});

describe('rows', () => {
  it.each<[string, string, number, boolean, string | null]>([
    ['below the header comes first among the body rows', TABLE, 0, false, T('| a | b |', '| --- | --- |', '|     |     |', '| 1 | 2 |')],
    ['above a body row', TABLE, 1, true, T('| a | b |', '| --- | --- |', '|     |     |', '| 1 | 2 |')],
    ['below the last row', TABLE, 1, false, T(TABLE, '|     |     |')],
    ['above the header is impossible', TABLE, 0, true, null],
    ['missing row', TABLE, 3, false, null],
  ])('insert: %s', (_name, text, row, above, expected) => {
    const change = insertTableRow(text, layout(text), row, above);
    expect(change === null ? null : apply(text, [change])).toBe(expected);
  });

  const three = T(TABLE, '| 3 | 4 |');
  it.each<[string, string, number, string | null]>([
    ['a middle row with the break after it', three, 1, T('| a | b |', '| --- | --- |', '| 3 | 4 |')],
    ['the last row with the break before it', three, 2, TABLE],
    ['the header cannot go', three, 0, null],
    ['missing row', three, 3, null],
  ])('delete: %s', (_name, text, row, expected) => {
    const change = deleteTableRow(text, layout(text), row);
    expect(change === null ? null : apply(text, [change])).toBe(expected);
  });

  it('emptyTableRow and newTableText', () => {
    expect(newTableText(3, 3)).toBe(T('|     |     |     |', '| --- | --- | --- |', '|     |     |     |', '|     |     |     |'));
    expect(newTableText(0, 0)).toBe(T('|     |', '| --- |'));
  });
});

describe('columns', () => {
  it.each<[string, string, number, boolean, string]>([
    ['right of the last, spaced delimiters', TABLE, 1, false, T('| a | b |     |', '| --- | --- | --- |', '| 1 | 2 |     |')],
    ['left of the first', TABLE, 0, true, T('|     | a | b |', '| --- | --- | --- |', '|     | 1 | 2 |')],
    ['compact delimiter style', T('|a|b|', '|---|---|'), 0, false, T('|a|     |b|', '|---|---|---|')],
    ['left of the first without leading pipes', T('a | b', '--|--'), 0, true, T('|     |a | b', '|---|--|--')],
    ['a new last column on rows without trailing pipe', T('a | b', '--|--'), 1, false, T('a | b |     |', '--|-- |---|')],
    ['short rows get nothing', T('| a | b |', '|---|---|', '| 1 |'), 1, false, T('| a | b |     |', '|---|---|---|', '| 1 |')],
  ])('insert: %s', (_name, text, column, left, expected) => {
    expect(apply(text, insertTableColumn(text, layout(text), column, left))).toBe(expected);
  });

  it.each<[string, string, number, string]>([
    ['a closed cell with the pipe after it', TABLE, 0, T('| b |', '| --- |', '| 2 |')],
    ['the last cell', TABLE, 1, T('| a |', '| --- |', '| 1 |')],
    ['an unclosed cell with the pipe before it', T('a | b', '--|--', '1 | 2'), 1, T('a ', '--', '1 ')],
    ['rows without the cell are left', T('| a | b |', '|---|---|', '| 1 |'), 1, T('| a |', '|---|', '| 1 |')],
    ['one column stays', T('| a |', '|---|'), 0, T('| a |', '|---|')],
  ])('delete: %s', (_name, text, column, expected) => {
    expect(apply(text, deleteTableColumn(text, layout(text), column))).toBe(expected);
  });
});

describe('alignTableColumn', () => {
  it.each<[string, Alignment, string | null]>([
    [':---', 'right', '---:'],
    [':---:', null, '---'],
    ['---:', 'right', null],
    ['---', 'center', ':---:'],
    ['-', 'left', ':-'],
  ])('%s to %s', (delimiter, align, expected) => {
    const text = T('| a |', `| ${delimiter} |`);
    const change = alignTableColumn(text, layout(text), 0, align);
    expect(change === null ? null : change.insert).toBe(expected);
  });

  it('a missing delimiter cell changes nothing', () => {
    const text = T('| a | b |', '|---|');
    expect(alignTableColumn(text, layout(text), 1, 'left')).toBeNull();
  });
});

describe('tableFromHeaderLine', () => {
  it.each<[string, string | null]>([
    ['| a | b |', T('', '| --- | --- |', '|     |     |')],
    ['  | 제목 |  ', T('', '| --- |', '|     |')],
    ['|  |  |', null],
    ['| a', null],
    ['| a \\|', null],
    ['||', null],
    ['a | b', null],
  ])('%s', (line, expected) => {
    expect(tableFromHeaderLine(line)).toBe(expected);
  });
});
