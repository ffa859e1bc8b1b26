// The widget of a closed block and what it shows: a rendered table, an image, or the
// front-matter card. The editor ignores every event inside it; the block widgets'
// own handlers take the mouse (see mouse.ts).

import { WidgetType, type EditorView } from '@codemirror/view';
import { linkOpenHandlerFacet, readingModeFacet } from '../facets';
import { renderFrontmatterCard } from '../frontMatterCard';
import { renderImage, sameImageSpec, type ImageSpec, type ResolveImage } from '../livePreview/widgets';
import { renderTable } from '../tables/render';

export const SOURCE_BUTTON_TEXT = '원문';
export const SOURCE_BUTTON_TITLE = '원문 고치기 (Enter)';

export interface BlockContent {
  readonly kind: 'table' | 'image' | 'frontmatter';
  same(other: BlockContent): boolean;
  render(view: EditorView): HTMLElement;
  /** Lines the content will take up, for the editor's height estimate. */
  readonly lines: number;
}

export class TableBlock implements BlockContent {
  readonly kind = 'table';

  constructor(
    readonly source: string,
    readonly query: string,
    readonly current: number,
  ) {}

  same(other: BlockContent): boolean {
    return other instanceof TableBlock && other.source === this.source && other.query === this.query && other.current === this.current;
  }

  render(view: EditorView): HTMLElement {
    return renderTable(this.source, this.query, this.current, () => view.requestMeasure());
  }

  get lines(): number {
    return this.source.split('\n').length;
  }
}

export class ImageBlock implements BlockContent {
  readonly kind = 'image';

  constructor(
    readonly spec: ImageSpec,
    readonly resolve: ResolveImage,
  ) {}

  same(other: BlockContent): boolean {
    return other instanceof ImageBlock && sameImageSpec(other.spec, this.spec) && other.resolve === this.resolve;
  }

  render(): HTMLElement {
    return renderImage(this.spec, this.resolve, true);
  }

  readonly lines = 8;
}

export class FrontmatterBlock implements BlockContent {
  readonly kind = 'frontmatter';

  constructor(readonly source: string) {}

  same(other: BlockContent): boolean {
    return other instanceof FrontmatterBlock && other.source === this.source;
  }

  render(view: EditorView): HTMLElement {
    return renderFrontmatterCard(this.source, {
      onLink: (target, event) => {
        const open = view.state.facet(linkOpenHandlerFacet);
        const wanted = view.state.facet(readingModeFacet) || event.ctrlKey || event.metaKey;
        if (open === null || event.button !== 0 || !wanted) return false;
        open(target);
        return true;
      },
    });
  }

  get lines(): number {
    return Math.max(1, this.source.split('\n').length - 2);
  }
}

export class BlockWidget extends WidgetType {
  constructor(
    readonly content: BlockContent,
    readonly editable: boolean,
  ) {
    super();
  }

  override eq(other: BlockWidget): boolean {
    return other.editable === this.editable && other.content.same(this.content);
  }

  toDOM(view: EditorView): HTMLElement {
    const element = document.createElement('div');
    element.className = `mf-block mf-block-${this.content.kind}`;
    element.contentEditable = 'false';
    element.append(this.content.render(view));
    if (this.editable && this.content.kind !== 'frontmatter') {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'mf-block-source';
      button.textContent = SOURCE_BUTTON_TEXT;
      button.title = SOURCE_BUTTON_TITLE;
      element.append(button);
    }
    return element;
  }

  override get estimatedHeight(): number {
    return 32 * this.content.lines + 16;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}
