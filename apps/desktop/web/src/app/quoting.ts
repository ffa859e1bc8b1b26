// Ties writing to the note it came from: a quotation whose last line links back to its
// source, the source line, and the template text with the source link put in.

import { frontmatterRange } from '../editor/markdown/scanners';

const SOURCE_FIELD = '{{source}}';

/** Where a quotation came from: the source note's link target and the heading above it. */
export interface QuoteSource {
  target: string;
  heading: string | null;
}

/** A heading title that can stand after "#" inside a wikilink. */
export function linkHeadingText(heading: string): string {
  return heading.replace(/[#|[\]^]/g, ' ').replace(/\s+/g, ' ').trim();
}

/** The text as a Markdown quotation ending in a link to its source; null when the text is blank. */
export function quoteWithSource(text: string, source: QuoteSource | null): string | null {
  const body = text.replace(/\r\n?/g, '\n').trim();
  if (body === '') return null;
  const lines = body.split('\n').map((line) => (line === '' ? '>' : `> ${line}`));
  if (source !== null && source.target !== '') {
    const heading = source.heading === null ? '' : linkHeadingText(source.heading);
    lines.push(`> — [[${source.target}${heading === '' ? '' : `#${heading}`}]]`);
  }
  return lines.join('\n');
}

export function sourceLine(target: string): string {
  return `출처: [[${target}]]`;
}

/**
 * The template with a link to the source note: in place of every "{{source}}", or
 * else as a source line at the top of the body (after the front matter).
 */
export function applyQuoteTemplate(template: string, target: string): string {
  if (template.includes(SOURCE_FIELD)) return template.split(SOURCE_FIELD).join(`[[${target}]]`);
  const end = frontmatterRange(template)?.to ?? null;
  let head = end === null ? '' : template.slice(0, end);
  let rest = end === null ? template : template.slice(end);
  if (rest.startsWith('\n')) rest = rest.slice(1);
  if (head !== '' && !head.endsWith('\n')) head += '\n';
  return `${head}${sourceLine(target)}\n\n${rest}`;
}
