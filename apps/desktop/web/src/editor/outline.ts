// A note's headings with their positions, and looking headings up by title. Heading
// jumps of links land through these.

import { frontmatterRange } from './markdown/scanners';
import { drain } from './textCount';

export interface OutlineHeading {
  level: number;
  title: string;
  /** Offset of the heading's (first) line. */
  position: number;
}

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const FENCE_CLOSE = /^ {0,3}(`+|~+)\s*$/;
const ATX = /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?[ \t]*$/;
const SETEXT = /^ {0,3}(=+|-+)\s*$/;

/** The plain text of a heading's source: links, code, emphasis and tags reduced to their text. */
export function headingText(source: string): string {
  const lastPart = (target: string): string => target.split('/').pop() || target;
  return source
    .trim()
    .replace(/\s+#+\s*$/, '')
    .replace(/!\[\[([^\]|]*)(?:\|([^\]]*))?\]\]/g, (_m, target: string, text?: string) => text?.trim() || lastPart(target))
    .replace(/\[\[([^\]|#]*)(?:#[^\]|]*)?(?:\|([^\]]*))?\]\]/g, (_m, target: string, alias?: string) => alias?.trim() || lastPart(target))
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/(`+)(.+?)\1/g, '$2')
    .replace(/(\*\*|__)(.+?)\1/g, '$2')
    .replace(/([*_])(.+?)\1/g, '$2')
    .replace(/~~(.+?)~~/g, '$1')
    .replace(/<[^>]*>/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

export function outlineOf(text: string): OutlineHeading[] {
  return drain(outlineSteps(text.split('\n'), frontmatterRange(text)?.to ?? null));
}

/** Lines looked at between two pauses of a sliced outline. */
export const OUTLINE_SLICE_LINES = 4000;

/**
 * The outline of the lines (without their line breaks), pausing every few thousand
 * lines; `frontTo` is where a leading front matter ends (null without one).
 */
export function* outlineSteps(lines: Iterable<string>, frontTo: number | null): Generator<void, OutlineHeading[]> {
  const headings: OutlineHeading[] = [];
  let fence: { char: string; length: number } | null = null;
  let offset = 0;
  let seen = 0;
  // Each line is looked at with the one after it (a setext underline).
  const iterator = lines[Symbol.iterator]();
  let next = iterator.next();
  while (!next.done) {
    const line = next.value;
    next = iterator.next();
    const start = offset;
    offset += line.length + 1;
    seen += 1;
    if (seen % OUTLINE_SLICE_LINES === 0) yield;
    if (frontTo !== null && start <= frontTo) continue;
    if (fence !== null) {
      const close = FENCE_CLOSE.exec(line);
      if (close !== null && close[1]!.startsWith(fence.char) && close[1]!.length >= fence.length) {
        fence = null;
      }
      continue;
    }
    const open = FENCE_OPEN.exec(line);
    if (open !== null) {
      fence = { char: open[1]!.charAt(0), length: open[1]!.length };
      continue;
    }
    const atx = ATX.exec(line);
    if (atx !== null) {
      const title = headingText((atx[2] ?? '').replace(/(^|[ \t]+)#+[ \t]*$/, ''));
      if (title !== '') headings.push({ level: atx[1]!.length, title, position: start });
      continue;
    }
    const underline = next.done ? null : SETEXT.exec(next.value);
    if (underline !== null && line.trim() !== '') {
      const title = headingText(line);
      if (title !== '') headings.push({ level: underline[1]!.startsWith('=') ? 1 : 2, title, position: start });
    }
  }
  return headings;
}

/** The comparison key of a heading title. */
export function headingKey(title: string): string {
  return title
    .normalize('NFC')
    .replace(/[#|[\]^]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .toLowerCase();
}

export function findHeading(outline: readonly OutlineHeading[], title: string): OutlineHeading | null {
  const key = headingKey(title);
  if (key === '') return null;
  return outline.find((heading) => headingKey(heading.title) === key) ?? null;
}

/** The last heading at or before the position. */
export function headingAt(outline: readonly OutlineHeading[], position: number): OutlineHeading | null {
  let found: OutlineHeading | null = null;
  for (const heading of outline) {
    if (heading.position > position) break;
    found = heading;
  }
  return found;
}
