// The small widgets the live preview puts in place of Markdown syntax, and the image
// element shared with the image block widget.

import { WidgetType } from '@codemirror/view';
import type { LivePreviewOptions } from '../facets';

export type ResolveImage = NonNullable<LivePreviewOptions['resolveImage']>;

export interface ImageSpec {
  /** The target text as written in the note. */
  source: string;
  alt: string;
  /** CSS pixels; null for automatic. */
  width: number | null;
  height: number | null;
}

export const IMAGE_NOT_FOUND = '이미지를 찾을 수 없습니다: ';
export const IMAGE_FAILED = '이미지를 불러오지 못했습니다: ';

const IMAGE_NAME = /\.(png|jpe?g|gif|webp|avif|bmp|svg)$/i;
const SIZE = /^(\d+)(?:[xX](\d+))?$/;
const MAX_SIZE = 10000;

function size(digits: string | undefined): number | null {
  if (digits === undefined) return null;
  const value = Number(digits);
  return value > 0 && value <= MAX_SIZE ? value : null;
}

/** The image of an embed's inner text ("그림.png|캡션|320x240"), or null when the file is no image. */
export function parseImageEmbed(inner: string): ImageSpec | null {
  const [file = '', ...rest] = inner.split('|').map((part) => part.trim());
  if (!IMAGE_NAME.test(file)) return null;
  const sizeAt = rest.findIndex((part) => SIZE.test(part));
  const sizeMatch = sizeAt < 0 ? null : SIZE.exec(rest[sizeAt] ?? '');
  const alt = rest.find((part, i) => part !== '' && i !== sizeAt) ?? '';
  return { source: file, alt, width: size(sizeMatch?.[1]), height: size(sizeMatch?.[2]) };
}

export function sameImageSpec(a: ImageSpec, b: ImageSpec): boolean {
  return a.source === b.source && a.alt === b.alt && a.width === b.width && a.height === b.height;
}

/**
 * The image element. Its address comes only from `resolveImage` (the core's answer
 * for a file of the vault); the note's own text never becomes a source.
 */
export function renderImage(spec: ImageSpec, resolveImage: ResolveImage, block: boolean): HTMLElement {
  const wrap = document.createElement('span');
  wrap.className = block ? 'mf-image mf-image-block' : 'mf-image';
  const img = document.createElement('img');
  img.alt = spec.alt;
  img.title = spec.alt !== '' ? spec.alt : spec.source;
  img.style.width = spec.width === null ? 'auto' : `${spec.width}px`;
  img.style.height = spec.height === null ? 'auto' : `${spec.height}px`;
  img.style.maxWidth = '100%';
  if (!block) img.style.maxHeight = '70vh';
  img.style.objectFit = 'contain';
  img.draggable = false;
  wrap.append(img);
  const missing = (prefix: string): void => {
    wrap.className = 'mf-image-missing';
    wrap.replaceChildren(prefix + (spec.alt !== '' ? spec.alt : spec.source));
  };
  resolveImage(spec.source).then(
    (url) => {
      if (url === null) missing(IMAGE_NOT_FOUND);
      else img.src = url;
    },
    () => missing(IMAGE_FAILED),
  );
  return wrap;
}

export class BulletWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }

  toDOM(): HTMLElement {
    const span = document.createElement('span');
    span.className = 'mf-bullet';
    span.textContent = '•';
    return span;
  }
}

export class RuleWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }

  toDOM(): HTMLElement {
    const span = document.createElement('span');
    span.className = 'mf-hr';
    return span;
  }
}

export class CalloutTitleWidget extends WidgetType {
  constructor(readonly type: string) {
    super();
  }

  override eq(other: CalloutTitleWidget): boolean {
    return other.type === this.type;
  }

  toDOM(): HTMLElement {
    const span = document.createElement('span');
    span.className = 'mf-callout-title';
    span.textContent = this.type.charAt(0).toUpperCase() + this.type.slice(1);
    return span;
  }
}

export class CheckboxWidget extends WidgetType {
  constructor(readonly checked: boolean) {
    super();
  }

  override eq(other: CheckboxWidget): boolean {
    return other.checked === this.checked;
  }

  toDOM(): HTMLElement {
    const span = document.createElement('span');
    span.className = this.checked ? 'mf-checkbox mf-checked' : 'mf-checkbox';
    span.setAttribute('role', 'checkbox');
    span.setAttribute('aria-checked', String(this.checked));
    return span;
  }

  // The editor's own mousedown handler toggles the task.
  override ignoreEvent(): boolean {
    return false;
  }
}

export class InlineImageWidget extends WidgetType {
  constructor(
    readonly spec: ImageSpec,
    readonly resolveImage: ResolveImage,
  ) {
    super();
  }

  override eq(other: InlineImageWidget): boolean {
    return sameImageSpec(other.spec, this.spec) && other.resolveImage === this.resolveImage;
  }

  toDOM(): HTMLElement {
    return renderImage(this.spec, this.resolveImage, false);
  }
}
