// Ties a new note to the note it came from: the source line and the template text
// with the source link put in.

const SOURCE_FIELD = '{{source}}';

export function sourceLine(target: string): string {
  return `출처: [[${target}]]`;
}

// The end of the front matter's closing line ("---" first, closed by "---" or "..."),
// or null without front matter.
function frontMatterEnd(text: string): number | null {
  if (!text.startsWith('---\n')) return null;
  let start = 4;
  while (start <= text.length) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const line = text.slice(start, end);
    if (line === '---' || line === '...') return end;
    if (end === text.length) break;
    start = end + 1;
  }
  return null;
}

/**
 * The template with a link to the source note: in place of every "{{source}}", or
 * else as a source line at the top of the body (after the front matter).
 */
export function applyQuoteTemplate(template: string, target: string): string {
  if (template.includes(SOURCE_FIELD)) return template.split(SOURCE_FIELD).join(`[[${target}]]`);
  const end = frontMatterEnd(template);
  let head = end === null ? '' : template.slice(0, end);
  let rest = end === null ? template : template.slice(end);
  if (rest.startsWith('\n')) rest = rest.slice(1);
  if (head !== '' && !head.endsWith('\n')) head += '\n';
  return `${head}${sourceLine(target)}\n\n${rest}`;
}
