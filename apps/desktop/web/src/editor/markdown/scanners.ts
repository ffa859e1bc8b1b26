// Small line scanners shared by the live preview, link hit-testing, the completions
// and the outline. Positions are UTF-16 offsets; a scanner given an offset adds it to
// every position it reports, so a line can be scanned with its document position.

export interface Range {
  from: number;
  to: number;
}

export interface WikilinkMatch extends Range {
  innerFrom: number;
  innerTo: number;
  /** Just after "|", or null without an alias part. */
  aliasFrom: number | null;
}

export interface HighlightMatch extends Range {
  innerFrom: number;
  innerTo: number;
}

export interface CalloutHeader {
  markerFrom: number;
  markerTo: number;
  type: string;
  hasTitle: boolean;
}

export interface TaskToggle {
  from: number;
  to: number;
  insert: string;
}

/** Front matter: "---" on the first line, closed by a line that is exactly "---" or "...". */
export function frontmatterRange(text: string): Range | null {
  if (!text.startsWith('---\n')) return null;
  let start = 4;
  while (start <= text.length) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const line = text.slice(start, end);
    if (line === '---' || line === '...') return { from: 0, to: end };
    if (end === text.length) break;
    start = end + 1;
  }
  return null;
}

// "!"? "[[" target ("|" alias)? "]]"; the target holds no "[", "]", "|" or line break.
const WIKILINK = /(!?)\[\[([^[\]|\n]+?)(\|[^[\]\n]*)?\]\]/g;

/** Wikilinks of a text; embeds ("![[…]]") are skipped. */
export function scanWikilinks(text: string, offset = 0): WikilinkMatch[] {
  const found: WikilinkMatch[] = [];
  for (const match of text.matchAll(WIKILINK)) {
    if (match[1] === '!') continue;
    const from = offset + match.index;
    const to = from + match[0].length;
    const aliasFrom = match[3] === undefined ? null : from + 2 + (match[2] ?? '').length + 1;
    found.push({ from, to, innerFrom: from + 2, innerTo: to - 2, aliasFrom });
  }
  return found;
}

export interface EmbedMatch extends Range {
  /** The text between "![[" and "]]". */
  inner: string;
}

/** Embeds ("!" before a wikilink): what the image embeds of the live preview start from. */
export function scanEmbeds(text: string, offset = 0): EmbedMatch[] {
  const found: EmbedMatch[] = [];
  for (const match of text.matchAll(WIKILINK)) {
    if (match[1] !== '!') continue;
    const from = offset + match.index;
    found.push({ from, to: from + match[0].length, inner: match[0].slice(3, -2) });
  }
  return found;
}

const TAG = /(?<=^|[\s(])#([\p{L}\p{N}_/-]+)/gu;
const NOT_A_NUMBER = /[^\p{N}]/u;

/** Tags: "#" after the start, a blank or "(", then tag characters, not all of them numbers. */
export function scanTags(text: string, offset = 0): Range[] {
  const found: Range[] = [];
  for (const match of text.matchAll(TAG)) {
    if (!NOT_A_NUMBER.test(match[1] ?? '')) continue;
    const from = offset + match.index;
    found.push({ from, to: from + match[0].length });
  }
  return found;
}

const HIGHLIGHT = /(?<!=)==(?![=\s])([^=\n]*[^=\s])==(?!=)/g;

/** "==text==" highlights. */
export function scanHighlights(text: string, offset = 0): HighlightMatch[] {
  const found: HighlightMatch[] = [];
  for (const match of text.matchAll(HIGHLIGHT)) {
    const from = offset + match.index;
    const to = from + match[0].length;
    found.push({ from, to, innerFrom: from + 2, innerTo: to - 2 });
  }
  return found;
}

const CALLOUT = /^(\s*>\s*)\[!([A-Za-z][A-Za-z0-9_-]*)\][+-]?[ \t]*/;

/** The callout marker of a quote's first line ("> [!type]"), or null. */
export function parseCalloutHeader(line: string): CalloutHeader | null {
  const match = CALLOUT.exec(line);
  if (match === null) return null;
  const markerTo = match[0].length;
  return {
    markerFrom: (match[1] ?? '').length,
    markerTo,
    type: (match[2] ?? '').toLowerCase(),
    hasTitle: line.slice(markerTo).trim() !== '',
  };
}

/** The change that toggles a task marker "[ ]" / "[x]" starting at `index`, or null. */
export function toggleTaskMarker(text: string, index: number): TaskToggle | null {
  if (text[index] !== '[' || text[index + 2] !== ']') return null;
  const mark = text[index + 1];
  if (mark === ' ' || mark === '\t') return { from: index + 1, to: index + 2, insert: 'x' };
  if (mark === 'x' || mark === 'X') return { from: index + 1, to: index + 2, insert: ' ' };
  return null;
}

const SLASH_QUERY = /^(\s*)\/([^\s/]*)$/;

/** A "/" that is the first non-blank character of the text before the cursor. */
export function slashQueryAt(before: string): { slashAt: number; query: string } | null {
  const match = SLASH_QUERY.exec(before);
  return match === null ? null : { slashAt: (match[1] ?? '').length, query: match[2] ?? '' };
}

const WIKILINK_QUERY = /\[\[([^[\]|#\n]*)$/;

/** The query of an unclosed "[[" right before the cursor. */
export function wikilinkQueryAt(before: string): { queryFrom: number; query: string } | null {
  const match = WIKILINK_QUERY.exec(before);
  if (match === null) return null;
  const query = match[1] ?? '';
  return { queryFrom: before.length - query.length, query };
}
