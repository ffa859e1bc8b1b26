// The plain model of a GFM table read from its source: header, column alignment and
// rows. Pipes inside backticks and escaped pipes belong to the cell.

export type ColumnAlign = 'left' | 'center' | 'right' | null;

export interface TableModel {
  header: string[];
  align: ColumnAlign[];
  rows: string[][];
}

/** The trimmed cell texts of one table line. */
export function splitTableRow(line: string): string[] {
  let rest = line.trim();
  if (rest.startsWith('|')) rest = rest.slice(1);
  if (rest.endsWith('|') && !rest.endsWith('\\|')) rest = rest.slice(0, -1);
  const cells: string[] = [];
  let cell = '';
  let inCode = false;
  for (let i = 0; i < rest.length; i += 1) {
    const char = rest[i];
    if (char === '\\' && rest[i + 1] === '|') {
      cell += '|';
      i += 1;
    } else if (char === '`') {
      inCode = !inCode;
      cell += char;
    } else if (char === '|' && !inCode) {
      cells.push(cell.trim());
      cell = '';
    } else {
      cell += char;
    }
  }
  cells.push(cell.trim());
  return cells;
}

const DELIMITER_CELL = /^:?-+:?$/;

export function parseTable(text: string): TableModel | null {
  const lines = text.split('\n').filter((line) => line.trim() !== '');
  const [head, delimiter, ...body] = lines;
  if (head === undefined || delimiter === undefined) return null;
  const delimiters = splitTableRow(delimiter);
  if (!delimiters.every((cell) => DELIMITER_CELL.test(cell))) return null;
  const align = delimiters.map((cell): ColumnAlign => {
    const left = cell.startsWith(':');
    const right = cell.endsWith(':');
    return left && right ? 'center' : right ? 'right' : left ? 'left' : null;
  });
  return { header: splitTableRow(head), align, rows: body.map(splitTableRow) };
}
