// The front matter shown as a card of properties. Values are note text: the card is
// built from text nodes only, never from HTML.

import type { LinkTarget } from './facets';
import {
  isTagsKey,
  parseProperties,
  propertyIconKind,
  rawValueText,
  type FrontmatterProperty,
  type PropertyIconKind,
} from './frontMatter';

export type CardLinkTarget = Extract<LinkTarget, { kind: 'wikilink' } | { kind: 'tag' }>;

export interface FrontmatterCardOptions {
  /** Called on mousedown on a wikilink or a tag chip; true takes the press. */
  onLink?: (target: CardLinkTarget, event: MouseEvent) => boolean;
}

export const NO_PROPERTIES = '속성 없음';

const SVG = 'http://www.w3.org/2000/svg';

// Line drawings on a 24-unit grid, strokes only.
const PropertyIcons: Record<PropertyIconKind, string[]> = {
  text: ['M4 6.5h16', 'M4 12h16', 'M4 17.5h10'],
  list: ['M9 6.5h11', 'M9 12h11', 'M9 17.5h11', 'M4.5 6.5h.01', 'M4.5 12h.01', 'M4.5 17.5h.01'],
  tag: ['M4 9h16', 'M4 15h16', 'M10 3.5 8 20.5', 'M16 3.5l-2 17'],
  date: ['M6 4.5h12a2 2 0 0 1 2 2V19a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6.5a2 2 0 0 1 2-2z', 'M4 9.5h16', 'M8.5 2.5v4', 'M15.5 2.5v4'],
  link: [
    'M10.6 13.4a3.5 3.5 0 0 1 0-4.95l3-3a3.5 3.5 0 0 1 4.95 4.95l-1.6 1.6',
    'M13.4 10.6a3.5 3.5 0 0 1 0 4.95l-3 3a3.5 3.5 0 0 1-4.95-4.95l1.6-1.6',
  ],
};

function icon(kind: PropertyIconKind): SVGSVGElement {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'mf-prop-icon');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('aria-hidden', 'true');
  for (const d of PropertyIcons[kind]) {
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', d);
    svg.append(path);
  }
  return svg;
}

function element(tag: string, className: string, text?: string): HTMLElement {
  const el = document.createElement(tag);
  el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

function linkable(el: HTMLElement, target: CardLinkTarget, options: FrontmatterCardOptions): HTMLElement {
  el.addEventListener('mousedown', (event) => {
    if (options.onLink?.(target, event) === true) {
      event.preventDefault();
      event.stopPropagation();
    }
  });
  return el;
}

const WIKILINK = /\[\[([^\]]+)\]\]/g;

/** The text with each wikilink as a link span showing its alias (or its target). */
export function appendLinkedText(parent: HTMLElement, text: string, options: FrontmatterCardOptions = {}): void {
  let at = 0;
  for (const match of text.matchAll(WIKILINK)) {
    if (match.index > at) parent.append(text.slice(at, match.index));
    const inner = match[1]!;
    const bar = inner.indexOf('|');
    const span = element('span', 'mf-wikilink mf-prop-link', bar < 0 ? inner : inner.slice(bar + 1));
    span.title = bar < 0 ? inner : inner.slice(0, bar);
    parent.append(linkable(span, { kind: 'wikilink', inner }, options));
    at = match.index + match[0].length;
  }
  if (at < text.length) parent.append(text.slice(at));
}

function tagChip(piece: string, options: FrontmatterCardOptions): HTMLElement {
  const text = piece.startsWith('#') ? piece.slice(1) : piece;
  return linkable(element('span', 'mf-prop-chip mf-prop-tag', text), { kind: 'tag', tag: `#${text}` }, options);
}

function valueCell(property: FrontmatterProperty, options: FrontmatterCardOptions): HTMLElement {
  if (property.kind === 'raw') return element('div', 'mf-prop-value mf-prop-raw', rawValueText(property));
  const tags = isTagsKey(property.key);
  if (property.kind === 'list' || (tags && property.value.trim() !== '')) {
    const cell = element('div', 'mf-prop-value mf-prop-chips');
    const items = property.kind === 'list' ? property.items : property.value.split(/[\s,]+/).filter((p) => p !== '');
    for (const item of items) {
      if (tags) {
        cell.append(tagChip(item, options));
      } else {
        const chip = element('span', 'mf-prop-chip');
        appendLinkedText(chip, item, options);
        cell.append(chip);
      }
    }
    return cell;
  }
  const cell = element('div', 'mf-prop-value');
  appendLinkedText(cell, property.value, options);
  return cell;
}

function propertyRow(property: FrontmatterProperty, options: FrontmatterCardOptions): HTMLElement {
  if (property.kind === 'raw' && property.key === '') {
    const row = element('div', 'mf-prop-row mf-prop-wide');
    row.append(element('div', 'mf-prop-value mf-prop-raw', property.lines.join('\n')));
    return row;
  }
  const row = element('div', 'mf-prop-row');
  const key = element('div', 'mf-prop-key');
  key.title = property.key;
  key.append(icon(propertyIconKind(property)), element('span', 'mf-prop-key-text', property.key));
  row.append(key, valueCell(property, options));
  return row;
}

/** The card of the whole front-matter text, its opening and closing lines included. */
export function renderFrontmatterCard(source: string, options: FrontmatterCardOptions = {}): HTMLElement {
  const lines = source.split('\n');
  const properties = parseProperties(lines.slice(1, -1).join('\n'));
  const card = element('div', 'mf-frontmatter-card');
  if (properties.length === 0) card.append(element('div', 'mf-prop-empty', NO_PROPERTIES));
  for (const property of properties) card.append(propertyRow(property, options));
  return card;
}
