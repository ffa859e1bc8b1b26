// Math's place in the editor: display-math blocks and inline math. Nothing is
// recognised as math yet, so the live preview treats every "$" as text.

import type { EditorState, Extension } from '@codemirror/state';
import type { WidgetType } from '@codemirror/view';
import type { Range } from '../markdown/scanners';

export interface MathRange extends Range {
  /** Whether the math is shown as a display (centred) formula. */
  display: boolean;
  /** Length of the opening and of the closing delimiter. */
  delimiter: number;
}

/** The math ranges of a line of text, shifted by the offset. */
export function scanMath(_text: string, _offset = 0): MathRange[] {
  return [];
}

/** The display-math blocks of the document. */
export function displayMathBlocks(_state: EditorState): readonly Range[] {
  return [];
}

/** The widget that shows a math range in place of its source. */
export function mathWidget(_math: MathRange, _source: string): WidgetType | null {
  return null;
}

/** The display-math field. */
export function displayMath(): Extension {
  return [];
}
