// Ties a new note to the note it came from: the source line and the template text
// with the source link put in.

import { frontmatterRange } from '../editor/markdown/scanners';

const SOURCE_FIELD = '{{source}}';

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
