// Korean puts particles right after a closing emphasis marker ('**(인용)**은'), which
// CommonMark refuses when punctuation stands inside the marker. This inline rule
// lets such a run close (or open) and otherwise leaves asterisks to the built-in rule.

import { InlineContext, type MarkdownConfig } from '@lezer/markdown';

const ASTERISK = 42;
const PUNCTUATION = /[\p{P}\p{S}]/u;
const SPACE = /^\s?$/u;

export function isHangul(char: string): boolean {
  const code = char.charCodeAt(0);
  return (
    (code >= 0xac00 && code <= 0xd7a3) || (code >= 0x1100 && code <= 0x11ff) || (code >= 0x3130 && code <= 0x318f)
  );
}

/** Whether a run with these neighbours opens or closes, or null when CommonMark alone decides. */
export function koreanFlanking(before: string, after: string): { open: boolean; close: boolean } | null {
  const spaceBefore = SPACE.test(before);
  const spaceAfter = SPACE.test(after);
  const punctBefore = !spaceBefore && PUNCTUATION.test(before);
  const punctAfter = !spaceAfter && PUNCTUATION.test(after);
  const left = !spaceAfter && (!punctAfter || spaceBefore || punctBefore);
  const right = !spaceBefore && (!punctBefore || spaceAfter || punctAfter);
  const extraClose = !right && punctBefore && isHangul(after);
  const extraOpen = !left && punctAfter && isHangul(before);
  if (!extraClose && !extraOpen) return null;
  return { open: left || extraOpen, close: right || extraClose };
}

export const koreanEmphasisExtension: MarkdownConfig = {
  parseInline: [
    {
      name: 'KoreanEmphasis',
      before: 'Emphasis',
      parse(cx, next, start) {
        if (next !== ASTERISK) return -1;
        let end = start + 1;
        while (cx.char(end) === ASTERISK) end += 1;
        const flanking = koreanFlanking(cx.slice(start - 1, start), cx.slice(end, end + 1));
        if (flanking === null) return -1;
        return cx.addDelimiter(InlineContext.emphasisAsterisk, start, end, flanking.open, flanking.close);
      },
    },
  ],
};
