// A typeset formula in place of its source: inline, one-line display, or a display block.

import { WidgetType, type EditorView } from '@codemirror/view';
import { renderMathNow, whenMathLoaded } from './render';

export class MathWidget extends WidgetType {
  constructor(
    readonly tex: string,
    readonly display: boolean,
    readonly block: boolean,
  ) {
    super();
  }

  override eq(other: MathWidget): boolean {
    return other.tex === this.tex && other.display === this.display && other.block === this.block;
  }

  toDOM(view: EditorView): HTMLElement {
    const element = document.createElement(this.block ? 'div' : 'span');
    element.className = this.block ? 'mf-math mf-math-block' : this.display ? 'mf-math mf-math-display' : 'mf-math';
    const html = renderMathNow(this.tex, this.display);
    if (html !== null) {
      element.innerHTML = html;
      return element;
    }
    // The raw TeX until the library is there; a library that cannot load leaves it so.
    element.classList.add('mf-math-pending');
    element.textContent = this.tex;
    whenMathLoaded().then(
      () => {
        if (!element.isConnected) return;
        element.classList.remove('mf-math-pending');
        element.innerHTML = renderMathNow(this.tex, this.display) ?? '';
        view.requestMeasure();
      },
      () => undefined,
    );
    return element;
  }

  override get estimatedHeight(): number {
    return this.block ? 28 * Math.max(2, this.tex.split('\n').length) : -1;
  }

  // A click reaches the editor and puts the cursor into the formula's source.
  override ignoreEvent(): boolean {
    return false;
  }
}
