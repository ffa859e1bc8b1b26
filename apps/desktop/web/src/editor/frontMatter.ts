// The note's front matter as properties: a small, forgiving reading of YAML. What it
// does not understand stays as raw text, never hidden and never rejected.

export type FrontmatterProperty =
  | { kind: 'text'; key: string; value: string }
  | { kind: 'list'; key: string; items: string[] }
  /** A raw property with the key "" is a line that is no property at all. */
  | { kind: 'raw'; key: string; lines: string[] };

export type PropertyIconKind = 'text' | 'list' | 'tag' | 'date' | 'link';

// A key does not start with white space, "#" or "-" (unless a character other than white
// space and ":" follows the "-"); the value follows the first ":" after blanks.
const KEY_LINE = /^((?:[^\s#:-]|-[^\s:])[^:]*):(?:[ \t]+(.*))?$/;
const LIST_ITEM = /^[ \t]+-(?:[ \t]+(.*))?$/;
const WIKILINK_ONLY = /^\[\[[^\]]+\]\]$/;
const WEB_ADDRESS = /^https?:\/\/\S+$/i;
const DATE = /^\d{4}-\d{2}-\d{2}(?:[ T]\d{1,2}:\d{2}(?::\d{2})?(?:\.\d+)?(?:Z|[+-]\d{2}:?\d{2})?)?$/;

const isBlank = (line: string): boolean => line.trim() === '';
const isIndented = (line: string): boolean => line.startsWith(' ') || line.startsWith('\t');

export function unquoteValue(value: string): string {
  const trimmed = value.trim();
  const quote = trimmed[0];
  if (trimmed.length >= 2 && (quote === '"' || quote === "'") && trimmed.endsWith(quote)) return trimmed.slice(1, -1);
  return trimmed;
}

/** A one-line list "[a, 'b, c']", or null. */
export function parseFlowList(value: string): string[] | null {
  const trimmed = value.trim();
  if (trimmed.length < 2 || !trimmed.startsWith('[') || !trimmed.endsWith(']')) return null;
  const inner = trimmed.slice(1, -1);
  if (/[[\]{}]/.test(inner)) return null;
  const pieces: string[] = [];
  let piece = '';
  let quote: string | null = null;
  for (const c of inner) {
    if (quote !== null) {
      if (c === quote) quote = null;
      piece += c;
    } else if (c === '"' || c === "'") {
      quote = c;
      piece += c;
    } else if (c === ',') {
      pieces.push(piece);
      piece = '';
    } else {
      piece += c;
    }
  }
  if (piece.trim() !== '' || pieces.length > 0) pieces.push(piece);
  return pieces.map(unquoteValue).filter((item) => item !== '');
}

export const isTagsKey = (key: string): boolean => /^tags?$/i.test(key);

/** How many lines after `at` continue it: indented lines, and blank runs that lead to one. */
function continuationEnd(lines: readonly string[], at: number): number {
  let end = at + 1;
  let probe = end;
  while (probe < lines.length) {
    const line = lines[probe]!;
    if (isIndented(line)) {
      probe += 1;
      end = probe;
    } else if (isBlank(line)) {
      probe += 1;
    } else {
      break;
    }
  }
  return end;
}

export function parseProperties(body: string): FrontmatterProperty[] {
  const lines = body === '' ? [] : body.split('\n');
  const properties: FrontmatterProperty[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (isBlank(line)) {
      i += 1;
      continue;
    }
    const match = KEY_LINE.exec(line);
    if (match === null) {
      properties.push({ kind: 'raw', key: '', lines: [line] });
      i += 1;
      continue;
    }
    const key = match[1]!;
    const value = match[2] ?? '';
    const end = continuationEnd(lines, i);
    const continuation = lines.slice(i + 1, end);
    const filled = continuation.filter((l) => !isBlank(l));
    const raw = (): FrontmatterProperty => ({ kind: 'raw', key, lines: [line, ...continuation] });
    if (value.trim() === '') {
      if (filled.length === 0) {
        properties.push({ kind: 'text', key, value: '' });
      } else {
        const items = filled.map((l) => LIST_ITEM.exec(l));
        if (items.every((m) => m !== null && !/:\s/.test(m[1] ?? ''))) {
          properties.push({ kind: 'list', key, items: items.map((m) => unquoteValue(m![1] ?? '')) });
        } else {
          properties.push(raw());
        }
      }
    } else if (filled.length > 0 || /^[|>&*]/.test(value.trim())) {
      properties.push(raw());
    } else {
      const list = parseFlowList(value);
      properties.push(list !== null ? { kind: 'list', key, items: list } : { kind: 'text', key, value: unquoteValue(value) });
    }
    i = end;
  }
  return properties;
}

export function propertyIconKind(property: FrontmatterProperty): PropertyIconKind {
  switch (property.kind) {
    case 'list':
      if (isTagsKey(property.key)) return 'tag';
      if (property.items.length > 0 && property.items.every((item) => WIKILINK_ONLY.test(item.trim()))) return 'link';
      return 'list';
    case 'raw':
      return 'text';
    case 'text': {
      const value = property.value.trim();
      if (isTagsKey(property.key) && value !== '') return 'tag';
      if (DATE.test(value)) return 'date';
      if (WIKILINK_ONLY.test(value) || WEB_ADDRESS.test(value)) return 'link';
      return 'text';
    }
  }
}

/** A keyed raw value: the rest of its first line, then its continuation lines dedented. */
export function rawValueText(property: FrontmatterProperty & { kind: 'raw' }): string {
  const [first = '', ...rest] = property.lines;
  const head = first.slice(property.key.length + 1).replace(/^[ \t]+/, '');
  const indents = rest.filter((line) => !isBlank(line)).map((line) => /^[ \t]*/.exec(line)![0].length);
  const indent = indents.length === 0 ? 0 : Math.min(...indents);
  const body = rest.map((line) => (line.length < indent ? '' : line.slice(indent)));
  return (head === '' ? body : [head, ...body]).join('\n');
}
