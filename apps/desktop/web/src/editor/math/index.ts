// TeX formulas: the scanners, the typesetting through the math library (loaded on the
// first formula), the math widget and the display-math field.

import type { WidgetType } from '@codemirror/view';
import type { MathRange } from './scan';
import { MathWidget } from './widget';

export { displayMathBlocks, mathExtension } from './field';
export { loadMathRenderer, typesetMathIn, type MathRenderer } from './render';
export { scanDisplayMathBlocks, scanMath, type DisplayMathBlock, type MathRange } from './scan';
export { MathWidget } from './widget';

/** The widget that shows an inline or one-line display formula in place of its source. */
export function mathWidget(math: MathRange, source: string): WidgetType {
  return new MathWidget(source.slice(math.innerFrom - math.from, math.innerTo - math.from), math.display, false);
}
