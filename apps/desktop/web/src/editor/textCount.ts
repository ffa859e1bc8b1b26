// Characters and words of a note for the status bar: characters as code points of the
// composed (NFC) text, so a Hangul syllable typed as jamo counts once.

import { frontmatterRange } from './markdown/scanners';
import type { TextCounts } from '../app/store';

/** Unicode white space as the script's white-space class has it. */
function isSpace(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/** The counts of the text; with `skipFrontMatter`, of what follows a leading front matter. */
export function countText(text: string, skipFrontMatter = true): TextCounts {
  let body = text;
  if (skipFrontMatter) {
    const front = frontmatterRange(text);
    if (front !== null) body = text.slice(Math.min(text.length, front.to + 1));
  }
  return drain(countPieces([body]));
}

/** Characters counted between two pauses of a sliced count. */
export const COUNT_SLICE_CHARS = 1 << 18;

/**
 * The counts of text given in pieces that never split a line (a line, a line break:
 * CodeMirror's iterators), pausing after each slice: the counts of their
 * concatenation. A line break never composes with its neighbours, so composing a
 * slice at a time gives the composition of the whole.
 */
export function* countPieces(pieces: Iterable<string>): Generator<void, TextCounts> {
  let words = 0;
  let inWord = false;
  let chars = 0;
  let charsNoSpace = 0;
  const take = (body: string): void => {
    for (let i = 0; i < body.length; i += 1) {
      const space = isSpace(body.charCodeAt(i));
      if (!space && !inWord) words += 1;
      inWord = !space;
    }
    const composed = body.normalize('NFC');
    for (let i = 0; i < composed.length; i += 1) {
      const code = composed.charCodeAt(i);
      if (code === 0x0a || code === 0x0d) continue;
      chars += 1;
      if (code >= 0xd800 && code <= 0xdbff) {
        const next = composed.charCodeAt(i + 1);
        if (next >= 0xdc00 && next <= 0xdfff) i += 1;
        charsNoSpace += 1;
        continue;
      }
      if (!isSpace(code)) charsNoSpace += 1;
    }
  };
  let group: string[] = [];
  let size = 0;
  for (const piece of pieces) {
    group.push(piece);
    size += piece.length;
    if (size >= COUNT_SLICE_CHARS) {
      take(group.join(''));
      group = [];
      size = 0;
      yield;
    }
  }
  if (size > 0) take(group.join(''));
  return { chars, charsNoSpace, words };
}

/** Runs a sliced computation to its end at once. */
export function drain<T>(steps: Generator<void, T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}
