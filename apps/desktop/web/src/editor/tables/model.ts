// GFM tables as plain models (for rendering) and as positioned layouts (for editing),
// and the pure edits that turn a change of the rendered table into small changes of
// its Markdown source. Positions are relative to the start of the table's text.

export type Alignment = 'left' | 'center' | 'right' | null;

export interface TableModel {
  header: string[];
  /** One per delimiter cell. */
  align: Alignment[];
  /** Rows keep the cells they have; they are not padded or cut to the header's width. */
  rows: string[][];
}

export interface CellLayout {
  /** The raw span between the cell's separators. */
  innerFrom: number;
  innerTo: number;
  /** The same span without white space at both ends. */
  textFrom: number;
  textTo: number;
  /** A "|" follows the cell. */
  closed: boolean;
}

export interface RowLayout {
  /** The line's range, its line break excluded. */
  from: number;
  to: number;
  leadingPipe: boolean;
  cells: CellLayout[];
}

export interface TableLayout {
  /** One per non-blank line: the header, the delimiter row, then the body rows. */
  lines: RowLayout[];
  /** The number of cells of the header line. */
  columns: number;
}

export interface TableChange {
  from: number;
  to: number;
  insert: string;
}

const DELIMITER_CELL = /^:?-+:?$/;
const LINE_BREAK_TAG = /<br\s*\/?>/gi;
const isBlank = (c: string | undefined): boolean => c === ' ' || c === '\t';

/** The cell texts of one table line: "\|" is a pipe, and pipes inside backticks do not split. */
export function splitTableRow(line: string): string[] {
  let rest = line.trim();
  if (rest.startsWith('|')) rest = rest.slice(1);
  if (rest.endsWith('|') && !rest.endsWith('\\|')) rest = rest.slice(0, -1);
  const cells: string[] = [];
  let cell = '';
  let code = false;
  for (let i = 0; i < rest.length; i += 1) {
    const c = rest[i]!;
    if (c === '\\' && rest[i + 1] === '|') {
      cell += '|';
      i += 1;
    } else if (c === '`') {
      code = !code;
      cell += c;
    } else if (c === '|' && !code) {
      cells.push(cell.trim());
      cell = '';
    } else {
      cell += c;
    }
  }
  cells.push(cell.trim());
  return cells;
}

function alignmentOf(cell: string): Alignment {
  const start = cell.startsWith(':');
  const end = cell.endsWith(':');
  if (start && end) return 'center';
  if (end) return 'right';
  if (start) return 'left';
  return null;
}

export function parseTable(text: string): TableModel | null {
  const lines = text.split('\n').filter((line) => line.trim() !== '');
  if (lines.length < 2) return null;
  const delimiter = splitTableRow(lines[1]!);
  if (!delimiter.every((cell) => DELIMITER_CELL.test(cell))) return null;
  return {
    header: splitTableRow(lines[0]!),
    align: delimiter.map(alignmentOf),
    rows: lines.slice(2).map(splitTableRow),
  };
}

function textSpan(line: string, from: number, to: number): [number, number] {
  let a = from;
  let b = to;
  while (a < b && /\s/.test(line[a]!)) a += 1;
  while (b > a && /\s/.test(line[b - 1]!)) b -= 1;
  return [a, b];
}

/** The cells of one line with their positions; `offset` is the line's start. */
export function layoutTableRow(line: string, offset: number): RowLayout {
  let start = 0;
  let end = line.length;
  while (start < end && isBlank(line[start])) start += 1;
  while (end > start && isBlank(line[end - 1])) end -= 1;
  const leadingPipe = start < end && line[start] === '|';
  const trailingPipe = end - start > (leadingPipe ? 1 : 0) && line[end - 1] === '|' && line[end - 2] !== '\\';
  const scanFrom = start + (leadingPipe ? 1 : 0);
  const scanTo = end - (trailingPipe ? 1 : 0);
  const cells: CellLayout[] = [];
  const push = (from: number, to: number, closed: boolean): void => {
    const [textFrom, textTo] = textSpan(line, from, to);
    cells.push({ innerFrom: offset + from, innerTo: offset + to, textFrom: offset + textFrom, textTo: offset + textTo, closed });
  };
  let cellFrom = scanFrom;
  let code = false;
  for (let i = scanFrom; i < scanTo; i += 1) {
    const c = line[i];
    if (c === '\\' && line[i + 1] === '|') i += 1;
    else if (c === '`') code = !code;
    else if (c === '|' && !code) {
      push(cellFrom, i, true);
      cellFrom = i + 1;
    }
  }
  push(cellFrom, scanTo, trailingPipe);
  return { from: offset, to: offset + line.length, leadingPipe, cells };
}

export function layoutTable(text: string): TableLayout | null {
  const lines: RowLayout[] = [];
  let offset = 0;
  for (const line of text.split('\n')) {
    if (line.trim() !== '') lines.push(layoutTableRow(line, offset));
    offset += line.length + 1;
  }
  const delimiter = lines[1];
  if (delimiter === undefined) return null;
  if (!delimiter.cells.every((cell) => DELIMITER_CELL.test(text.slice(cell.textFrom, cell.textTo)))) return null;
  return { lines, columns: lines[0]!.cells.length };
}

/** The line of a table row: row 0 is the header, row n ≥ 1 the n-th body row. */
export function rowLine(layout: TableLayout, row: number): RowLayout | undefined {
  return row < 0 ? undefined : layout.lines[row === 0 ? 0 : row + 1];
}

/** The number of rows, the header included. */
export const rowCount = (layout: TableLayout): number => layout.lines.length - 1;

/** The cell's text as shown: "\|" is a pipe and line-break tags are line breaks. */
export function cellText(text: string, layout: TableLayout, row: number, column: number): string {
  const cell = rowLine(layout, row)?.cells[column];
  if (cell === undefined) return '';
  return text.slice(cell.textFrom, cell.textTo).replace(/\\\|/g, '|').replace(LINE_BREAK_TAG, '\n');
}

/** A shown text as cell source: pipes escaped, line breaks as "<br>". */
export function encodeCellText(shown: string): string {
  return shown
    .replace(/\r\n?/g, '\n')
    .trim()
    .replace(/\\\|/g, '|')
    .replace(/\|/g, '\\|')
    .replace(/[ \t]*\n[ \t]*/g, '<br>');
}

export function setCellText(
  text: string,
  layout: TableLayout,
  row: number,
  column: number,
  shown: string,
): TableChange | null {
  if (cellText(text, layout, row, column) === shown) return null;
  const line = rowLine(layout, row);
  if (line === undefined) return null;
  const encoded = encodeCellText(shown);
  const cell = line.cells[column];
  if (cell !== undefined) {
    if (cell.textFrom < cell.textTo) return { from: cell.textFrom, to: cell.textTo, insert: encoded };
    if (encoded === '') return null;
    return { from: cell.innerFrom, to: cell.innerTo, insert: ` ${encoded} ` };
  }
  if (encoded === '') return null;
  const last = line.cells[line.cells.length - 1]!;
  const missing = column - line.cells.length;
  const insert = (last.closed ? '' : ' |') + '   |'.repeat(missing) + ` ${encoded} |`;
  return { from: line.to, to: line.to, insert };
}

export function emptyTableRow(columns: number): string {
  return '|' + '     |'.repeat(Math.max(1, columns));
}

export function insertTableRow(_text: string, layout: TableLayout, row: number, above: boolean): TableChange | null {
  if (above && row === 0) return null;
  const reference = row === 0 ? layout.lines[1] : rowLine(layout, row);
  if (reference === undefined) return null;
  const line = emptyTableRow(layout.columns);
  return above
    ? { from: reference.from, to: reference.from, insert: `${line}\n` }
    : { from: reference.to, to: reference.to, insert: `\n${line}` };
}

export function deleteTableRow(_text: string, layout: TableLayout, row: number): TableChange | null {
  if (row === 0) return null;
  const line = rowLine(layout, row);
  if (line === undefined) return null;
  const last = layout.lines[layout.lines.length - 1] === line;
  return last ? { from: line.from - 1, to: line.to, insert: '' } : { from: line.from, to: line.to + 1, insert: '' };
}

/** A new delimiter cell in the style of the table's first one. */
function delimiterStyle(layout: TableLayout): string {
  const first = layout.lines[1]?.cells[0];
  return first === undefined || first.textFrom > first.innerFrom ? ' --- ' : '---';
}

export function insertTableColumn(_text: string, layout: TableLayout, column: number, left: boolean): TableChange[] {
  const index = left ? column : column + 1;
  const delimiter = delimiterStyle(layout);
  const changes: TableChange[] = [];
  layout.lines.forEach((line, i) => {
    const cell = i === 1 ? delimiter : '     ';
    const at = line.cells[index];
    if (at !== undefined) {
      const insert = index === 0 && !line.leadingPipe ? `|${cell}|` : `${cell}|`;
      changes.push({ from: at.innerFrom, to: at.innerFrom, insert });
    } else if (index === line.cells.length) {
      const last = line.cells[line.cells.length - 1]!;
      if (last.closed) changes.push({ from: last.innerTo + 1, to: last.innerTo + 1, insert: `${cell}|` });
      else changes.push({ from: last.innerTo, to: last.innerTo, insert: ` |${cell}|` });
    }
  });
  return changes;
}

export function deleteTableColumn(_text: string, layout: TableLayout, column: number): TableChange[] {
  if (layout.columns <= 1) return [];
  const changes: TableChange[] = [];
  for (const line of layout.lines) {
    const cell = line.cells[column];
    if (cell === undefined) continue;
    if (cell.closed) changes.push({ from: cell.innerFrom, to: cell.innerTo + 1, insert: '' });
    else changes.push({ from: Math.max(line.from, cell.innerFrom - 1), to: cell.innerTo, insert: '' });
  }
  return changes;
}

export function alignTableColumn(text: string, layout: TableLayout, column: number, align: Alignment): TableChange | null {
  const cell = layout.lines[1]?.cells[column];
  if (cell === undefined) return null;
  const present = text.slice(cell.textFrom, cell.textTo);
  const dashes = present.replace(/:/g, '') || '---';
  const wanted =
    align === 'center' ? `:${dashes}:` : align === 'right' ? `${dashes}:` : align === 'left' ? `:${dashes}` : dashes;
  return wanted === present ? null : { from: cell.textFrom, to: cell.textTo, insert: wanted };
}

/** A new table of empty cells; the row count includes the header. */
export function newTableText(columns: number, rows: number): string {
  const c = Math.max(1, columns);
  const lines = [emptyTableRow(c), '|' + ' --- |'.repeat(c)];
  for (let i = 1; i < Math.max(1, rows); i += 1) lines.push(emptyTableRow(c));
  return lines.join('\n');
}

/** What Enter after a header line such as "| a | b |" appends: a delimiter row and an empty row. */
export function tableFromHeaderLine(line: string): string | null {
  const trimmed = line.trim();
  if (trimmed.length < 3 || !trimmed.startsWith('|') || !trimmed.endsWith('|') || trimmed.endsWith('\\|')) return null;
  const { cells } = layoutTableRow(trimmed, 0);
  if (!cells.some((cell) => cell.textFrom < cell.textTo)) return null;
  return `\n|${' --- |'.repeat(cells.length)}\n${emptyTableRow(cells.length)}`;
}
