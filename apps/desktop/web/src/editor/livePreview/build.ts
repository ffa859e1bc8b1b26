// The live preview's decoration set: formatted text where the Markdown source is, with
// the source shown again (dimmed) where the cursor or a selection touches a construct.
// Only the visible ranges are decorated.

import { syntaxTree } from '@codemirror/language';
import type { EditorState, Line, Range as DecoRange } from '@codemirror/state';
import { Decoration, type DecorationSet, type EditorView, type WidgetType } from '@codemirror/view';
import type { SyntaxNode, SyntaxNodeRef } from '@lezer/common';
import { coveredByBlock, openBlockKind } from '../blocks';
import { livePreviewOptions, plainModeFacet, readingModeFacet, type LivePreviewOptions } from '../facets';
import { displayMathBlocks, mathWidget, scanMath, type MathRange } from '../math';
import {
  frontmatterRange,
  parseCalloutHeader,
  scanEmbeds,
  scanHighlights,
  scanTags,
  scanWikilinks,
  type Range,
} from '../markdown/scanners';
import {
  BulletWidget,
  CalloutTitleWidget,
  CheckboxWidget,
  InlineImageWidget,
  RuleWidget,
  parseImageEmbed,
} from './widgets';

/** Front matter is looked for only this far into the note. */
export const FRONTMATTER_SCAN_LIMIT = 20000;

const NOT_MATH_START = new Set([
  'InlineCode',
  'FencedCode',
  'CodeBlock',
  'CodeText',
  'URL',
  'HTMLBlock',
  'HTMLTag',
  'Comment',
  'CommentBlock',
  'Autolink',
]);

const REMOTE_IMAGE = /^(https?|data):/i;
const EMBED_FORM = /^!\[\[[^]*\]\]$/;

/** One decoration per class string, made once: unchanged lines then compare equal. */
function perClass(make: (cls: string) => Decoration): (cls: string) => Decoration {
  const made = new Map<string, Decoration>();
  return (cls) => {
    let decoration = made.get(cls);
    if (decoration === undefined) {
      decoration = make(cls);
      made.set(cls, decoration);
    }
    return decoration;
  };
}

const markOf = perClass((cls) => Decoration.mark({ class: cls }));
const lineOf = perClass((cls) => Decoration.line({ class: cls }));

const hidden = Decoration.replace({});
const bullet = Decoration.replace({ widget: new BulletWidget() });
const rule = Decoration.replace({ widget: new RuleWidget() });
const checkboxes = [false, true].map((checked) => Decoration.replace({ widget: new CheckboxWidget(checked) }));

/** What the cursor and selection reveal: none in reading mode or without focus. */
export function revealRangesOf(state: EditorState, focused: boolean): Range[] {
  if (state.facet(readingModeFacet) || !focused) return [];
  const whole = state.facet(livePreviewOptions).revealOnSelection === true;
  return state.selection.ranges.map((range) =>
    range.empty || whole ? { from: range.from, to: range.to } : { from: range.anchor, to: range.anchor },
  );
}

export function revealRanges(view: EditorView, _options?: LivePreviewOptions): Range[] {
  return revealRangesOf(view.state, view.hasFocus);
}

const within = (pos: number, range: Range | null): boolean => range !== null && pos >= range.from && pos <= range.to;

class Builder {
  readonly decorations: DecoRange<Decoration>[] = [];
  readonly claims: Range[] = [];
  readonly codeLines = new Set<number>();
  readonly lineClasses = new Map<number, string[]>();
  readonly resolveImage: LivePreviewOptions['resolveImage'];
  readonly frontmatter: Range | null;
  readonly mathBlocks: readonly Range[];

  constructor(
    readonly state: EditorState,
    readonly reveal: readonly Range[],
  ) {
    this.resolveImage = state.facet(livePreviewOptions).resolveImage;
    this.frontmatter = state.sliceDoc(0, 4) === '---\n' ? frontmatterRange(state.sliceDoc(0, FRONTMATTER_SCAN_LIMIT)) : null;
    this.mathBlocks = displayMathBlocks(state);
  }

  revealed(from: number, to: number): boolean {
    return this.reveal.some((r) => r.from <= to && r.to >= from);
  }

  lineRevealed(line: Line): boolean {
    return this.revealed(line.from, line.to);
  }

  charAt(pos: number): string {
    return this.state.sliceDoc(pos, pos + 1);
  }

  mark(cls: string, from: number, to: number): void {
    if (from < to) this.decorations.push(markOf(cls).range(from, to));
  }

  replace(decoration: Decoration, from: number, to: number): void {
    this.decorations.push(decoration.range(from, to));
  }

  widget(widget: WidgetType, from: number, to: number): void {
    this.replace(Decoration.replace({ widget }), from, to);
  }

  hide(from: number, to: number): void {
    if (from >= to) return;
    // Replacements never cross line breaks.
    if (this.state.doc.lineAt(from).number === this.state.doc.lineAt(to).number) this.replace(hidden, from, to);
    else this.mark('mf-syntax', from, to);
  }

  hideUnless(revealed: boolean, from: number, to: number): void {
    if (revealed) this.mark('mf-syntax', from, to);
    else this.hide(from, to);
  }

  lineClass(line: Line, ...classes: string[]): void {
    const list = this.lineClasses.get(line.from);
    if (list === undefined) this.lineClasses.set(line.from, classes);
    else list.push(...classes);
  }

  /** Gives each line of [from, to] that lies in the visible range its classes. */
  blockLines(from: number, to: number, visible: Range, cls: string, start: string, end: string): void {
    const doc = this.state.doc;
    const first = doc.lineAt(from).number;
    const last = doc.lineAt(to).number;
    const top = Math.max(first, doc.lineAt(visible.from).number);
    const bottom = Math.min(last, doc.lineAt(visible.to).number);
    for (let n = top; n <= bottom; n += 1) {
      const classes = [cls];
      if (n === first && start !== '') classes.push(start);
      if (n === last && end !== '') classes.push(end);
      this.lineClass(doc.line(n), ...classes);
    }
  }

  claim(from: number, to: number): void {
    this.claims.push({ from, to });
  }

  overlapsClaim(from: number, to: number): boolean {
    return this.claims.some((c) => c.from < to && c.to > from);
  }

  inMathBlock(from: number, to: number): boolean {
    return this.mathBlocks.some((block) => from >= block.from && to <= block.to);
  }

  finish(): DecorationSet {
    for (const [from, classes] of this.lineClasses) {
      this.decorations.push(lineOf(classes.join(' ')).range(from));
    }
    return Decoration.set(this.decorations, true);
  }
}

function hasAncestor(node: SyntaxNode, name: string): boolean {
  for (let up = node.parent; up !== null; up = up.parent) if (up.name === name) return true;
  return false;
}

function startsInside(state: EditorState, pos: number, names: Set<string>): boolean {
  for (let node: SyntaxNode | null = syntaxTree(state).resolveInner(pos, 1); node !== null; node = node.parent) {
    if (names.has(node.name)) return true;
  }
  return false;
}

/** Inline math of the visible lines that no code, link or closed block holds. */
function inlineMath(b: Builder, visible: Range): MathRange[] {
  const { state } = b;
  const found: MathRange[] = [];
  const doc = state.doc;
  for (let n = doc.lineAt(visible.from).number; n <= doc.lineAt(visible.to).number; n += 1) {
    const line = doc.line(n);
    if (!line.text.includes('$') || within(line.from, b.frontmatter) || b.inMathBlock(line.from, line.to)) continue;
    for (const math of scanMath(line.text, line.from)) {
      if (startsInside(state, math.from, NOT_MATH_START) || coveredByBlock(state, math.from, math.to)) continue;
      found.push(math);
    }
  }
  return found;
}

function headerMark(b: Builder, node: SyntaxNode): void {
  const { state } = b;
  if (node.parent?.name.startsWith('SetextHeading')) {
    b.mark('mf-syntax', node.from, node.to);
    return;
  }
  const line = state.doc.lineAt(node.from);
  if (b.lineRevealed(line)) b.mark('mf-syntax', node.from, node.to);
  else if (state.sliceDoc(line.from, node.from).trim() === '') {
    b.hide(node.from, node.to + (b.charAt(node.to) === ' ' ? 1 : 0));
  } else {
    b.hide(node.from - (b.charAt(node.from - 1) === ' ' ? 1 : 0), node.to);
  }
}

function blockquote(b: Builder, node: SyntaxNode, visible: Range): void {
  const doc = b.state.doc;
  const first = doc.lineAt(node.from);
  const header = hasAncestor(node, 'Blockquote') ? null : parseCalloutHeader(first.text);
  if (header === null) {
    b.blockLines(node.from, node.to, visible, 'mf-quote', '', '');
    return;
  }
  b.blockLines(node.from, node.to, visible, 'mf-callout', 'mf-callout-start', 'mf-callout-end');
  if (first.from < visible.from || first.to > visible.to) return;
  const markerFrom = first.from + header.markerFrom;
  const markerTo = first.from + header.markerTo;
  b.claim(markerFrom, markerTo);
  if (b.lineRevealed(first)) b.mark('mf-syntax', markerFrom, markerTo);
  else if (header.hasTitle) b.hide(markerFrom, markerTo);
  else b.widget(new CalloutTitleWidget(header.type), markerFrom, markerTo);
  if (header.hasTitle) b.mark('mf-callout-title', markerTo, first.to);
}

function link(b: Builder, node: SyntaxNode): boolean {
  if (node.getChild('URL') === null && node.getChild('LinkLabel') === null) return false;
  b.claim(node.from, node.to);
  const linkMarks = node.getChildren('LinkMark');
  const open = linkMarks[0];
  const close = linkMarks[1];
  if (open !== undefined && close !== undefined && b.charAt(open.from) === '[') {
    const revealed = b.revealed(node.from, node.to);
    b.mark('mf-link', open.to, close.from);
    b.hideUnless(revealed, open.from, open.to);
    b.hideUnless(revealed, close.from, node.to);
  }
  return true;
}

function image(b: Builder, node: SyntaxNode): void {
  const { state } = b;
  const text = state.sliceDoc(node.from, node.to);
  if (EMBED_FORM.test(text)) return;
  b.claim(node.from, node.to);
  if (coveredByBlock(state, node.from, node.to)) return;
  const url = node.getChild('URL');
  const target = url === null ? '' : state.sliceDoc(url.from, url.to).trim();
  const altEnd = text.indexOf('](');
  const alt = altEnd > 2 ? text.slice(2, altEnd) : '';
  const oneLine = state.doc.lineAt(node.from).number === state.doc.lineAt(node.to).number;
  if (
    b.resolveImage !== undefined &&
    target !== '' &&
    !REMOTE_IMAGE.test(target) &&
    oneLine &&
    !b.revealed(node.from, node.to)
  ) {
    b.widget(new InlineImageWidget({ source: target, alt, width: null, height: null }, b.resolveImage), node.from, node.to);
  } else {
    b.mark('mf-syntax', node.from, node.to);
  }
}

/** Where a list item's markers end: after the task marker or the list marker, and one space. */
function markerAreaEnd(b: Builder, item: SyntaxNode | null, listMark: SyntaxNodeRef): number {
  const marker = item?.getChild('Task')?.getChild('TaskMarker') ?? null;
  const end = (marker ?? listMark).to;
  return end + (b.charAt(end) === ' ' ? 1 : 0);
}

function listMark(b: Builder, node: SyntaxNode): void {
  const item = node.parent;
  if (item?.parent?.name === 'OrderedList') {
    b.mark('mf-listmark', node.from, node.to);
    return;
  }
  if (b.revealed(node.from, markerAreaEnd(b, item, node))) b.mark('mf-listmark', node.from, node.to);
  else if (item?.getChild('Task') != null) b.hide(node.from, node.to + (b.charAt(node.to) === ' ' ? 1 : 0));
  else b.replace(bullet, node.from, node.to);
}

function taskMarker(b: Builder, node: SyntaxNode): void {
  const item = node.parent?.parent ?? null;
  const mark = item?.getChild('ListMark') ?? null;
  const areaFrom = mark?.from ?? node.from;
  const areaEnd = node.to + (b.charAt(node.to) === ' ' ? 1 : 0);
  if (b.revealed(areaFrom, areaEnd)) b.mark('mf-syntax', node.from, node.to);
  else b.replace(checkboxes[/[xX]/.test(b.state.sliceDoc(node.from, node.to)) ? 1 : 0]!, node.from, node.to);
}

function codeLines(b: Builder, node: SyntaxNode, visible: Range): void {
  const doc = b.state.doc;
  const top = Math.max(doc.lineAt(node.from).number, doc.lineAt(visible.from).number);
  const bottom = Math.min(doc.lineAt(node.to).number, doc.lineAt(visible.to).number);
  for (let n = top; n <= bottom; n += 1) b.codeLines.add(n);
  b.blockLines(node.from, node.to, visible, 'mf-codeblock', 'mf-codeblock-start', 'mf-codeblock-end');
}

/** Decorates one node; false: its children are not visited. */
function decorateNode(b: Builder, ref: SyntaxNodeRef, visible: Range): boolean | undefined {
  const { state } = b;
  const name = ref.name;
  const { from, to } = ref;
  switch (name) {
    case 'ATXHeading1':
    case 'ATXHeading2':
    case 'ATXHeading3':
    case 'ATXHeading4':
    case 'ATXHeading5':
    case 'ATXHeading6':
      b.lineClass(state.doc.lineAt(from), 'mf-h', `mf-h${name.slice(-1)}`);
      return undefined;
    case 'SetextHeading1':
    case 'SetextHeading2': {
      const underline = ref.node.lastChild;
      const last = state.doc.lineAt(underline?.from ?? to).number - 1;
      for (let n = state.doc.lineAt(from).number; n <= last; n += 1) {
        b.lineClass(state.doc.line(n), 'mf-h', name === 'SetextHeading1' ? 'mf-h1' : 'mf-h2');
      }
      return undefined;
    }
    case 'HeaderMark':
      headerMark(b, ref.node);
      return undefined;
    case 'Emphasis':
      b.mark('mf-em', from, to);
      return undefined;
    case 'StrongEmphasis':
      b.mark('mf-strong', from, to);
      return undefined;
    case 'Strikethrough':
      b.mark('mf-strike', from, to);
      return undefined;
    case 'EmphasisMark':
    case 'StrikethroughMark': {
      const parent = ref.node.parent;
      b.hideUnless(parent === null || b.revealed(parent.from, parent.to), from, to);
      return undefined;
    }
    case 'InlineCode':
      b.mark('mf-code', from, to);
      b.claim(from, to);
      return undefined;
    case 'CodeMark': {
      const parent = ref.node.parent;
      if (parent?.name === 'InlineCode') b.hideUnless(b.revealed(parent.from, parent.to), from, to);
      else b.mark('mf-syntax', from, to);
      return undefined;
    }
    case 'FencedCode':
      codeLines(b, ref.node, visible);
      return undefined;
    case 'CodeBlock':
      codeLines(b, ref.node, visible);
      return false;
    case 'CodeInfo': {
      const word = /^\S+/.exec(state.sliceDoc(from, to));
      const wordEnd = from + (word?.[0].length ?? 0);
      b.mark('mf-code-language', from, wordEnd);
      b.mark('mf-syntax', wordEnd, to);
      return undefined;
    }
    case 'Blockquote':
      blockquote(b, ref.node, visible);
      return undefined;
    case 'QuoteMark': {
      if (b.lineRevealed(state.doc.lineAt(from))) b.mark('mf-syntax', from, to);
      else b.hide(from, to + (b.charAt(to) === ' ' ? 1 : 0));
      return undefined;
    }
    case 'Link':
      return link(b, ref.node) ? undefined : false;
    case 'LinkMark':
    case 'LinkLabel':
    case 'LinkTitle':
      return false;
    case 'URL':
      if (ref.node.parent?.name !== 'Link') {
        b.mark('mf-link', from, to);
        b.claim(from, to);
      }
      return false;
    case 'Autolink':
      b.mark('mf-link', from, to);
      b.claim(from, to);
      return false;
    case 'Image':
      image(b, ref.node);
      return false;
    case 'HorizontalRule':
      if (b.lineRevealed(state.doc.lineAt(from))) b.mark('mf-syntax', from, to);
      else b.replace(rule, from, to);
      return false;
    case 'ListMark':
      listMark(b, ref.node);
      return undefined;
    case 'Task': {
      const marker = ref.node.getChild('TaskMarker');
      if (marker !== null && /[xX]/.test(state.sliceDoc(marker.from, marker.to)) && state.sliceDoc(marker.to, to).trim() !== '') {
        b.mark('mf-task-done', marker.to, to);
      }
      return undefined;
    }
    case 'TaskMarker':
      taskMarker(b, ref.node);
      return false;
    case 'TableDelimiter':
      b.mark('mf-syntax', from, to);
      return undefined;
    default:
      return undefined;
  }
}

function scanLine(b: Builder, line: Line, math: readonly MathRange[]): void {
  const { state } = b;
  for (const m of math) {
    if (m.from < line.from || m.to > line.to) continue;
    if (b.revealed(m.from, m.to)) {
      b.mark('mf-syntax', m.from, m.innerFrom);
      b.mark('mf-math-source', m.innerFrom, m.innerTo);
      b.mark('mf-syntax', m.innerTo, m.to);
    } else {
      b.widget(mathWidget(m, state.sliceDoc(m.from, m.to)), m.from, m.to);
    }
    b.claim(m.from, m.to);
  }
  for (const w of scanWikilinks(line.text, line.from)) {
    if (b.overlapsClaim(w.from, w.to)) continue;
    const shown = w.aliasFrom ?? w.innerFrom;
    if (shown < w.innerTo) {
      const revealed = b.revealed(w.from, w.to);
      b.mark('mf-wikilink', shown, w.innerTo);
      b.hideUnless(revealed, w.from, shown);
      b.hideUnless(revealed, w.innerTo, w.to);
    } else {
      // Nothing to show in its place ('[[a|]]'): the source stays.
      b.mark('mf-syntax', w.from, w.to);
    }
    b.claim(w.from, w.to);
  }
  if (b.resolveImage !== undefined) {
    for (const embed of scanEmbeds(line.text, line.from)) {
      if (b.overlapsClaim(embed.from, embed.to)) continue;
      const spec = parseImageEmbed(embed.inner);
      if (spec === null) continue;
      if (!coveredByBlock(state, embed.from, embed.to)) {
        if (b.revealed(embed.from, embed.to)) b.mark('mf-syntax', embed.from, embed.to);
        else b.widget(new InlineImageWidget(spec, b.resolveImage), embed.from, embed.to);
      }
      b.claim(embed.from, embed.to);
    }
  }
  for (const h of scanHighlights(line.text, line.from)) {
    if (b.overlapsClaim(h.from, h.to)) continue;
    const revealed = b.revealed(h.from, h.to);
    b.mark('mf-highlight', h.innerFrom, h.innerTo);
    b.hideUnless(revealed, h.from, h.innerFrom);
    b.hideUnless(revealed, h.innerTo, h.to);
  }
  for (const tag of scanTags(line.text, line.from)) {
    if (!b.overlapsClaim(tag.from, tag.to)) b.mark('mf-tag', tag.from, tag.to);
  }
}

/** The decoration set for a state, its visible ranges and whether the editor has focus. */
export function livePreviewDecorations(
  state: EditorState,
  visibleRanges: readonly Range[],
  focused: boolean,
): DecorationSet {
  if (state.facet(plainModeFacet)) return Decoration.none;
  const b = new Builder(state, revealRangesOf(state, focused));
  const tree = syntaxTree(state);
  const doc = state.doc;
  for (const visible of visibleRanges) {
    const math = inlineMath(b, visible);
    if (b.frontmatter !== null && openBlockKind(state) === 'frontmatter' && within(visible.from, b.frontmatter)) {
      b.blockLines(b.frontmatter.from, b.frontmatter.to, visible, 'mf-frontmatter', 'mf-frontmatter-start', 'mf-frontmatter-end');
    }
    tree.iterate({
      from: visible.from,
      to: visible.to,
      enter: (ref) => {
        if (ref.type.isTop) return undefined;
        if (within(ref.from, b.frontmatter) || b.inMathBlock(ref.from, ref.to)) return false;
        if (math.some((m) => ref.from >= m.from && ref.to <= m.to)) return false;
        return decorateNode(b, ref, visible);
      },
    });
    for (let n = doc.lineAt(visible.from).number; n <= doc.lineAt(visible.to).number; n += 1) {
      const line = doc.line(n);
      if (within(line.from, b.frontmatter) || b.codeLines.has(n) || b.inMathBlock(line.from, line.to)) continue;
      if (line.text.trim() === '') continue;
      scanLine(b, line, math);
    }
  }
  return b.finish();
}

export function buildLivePreview(view: EditorView): DecorationSet {
  return livePreviewDecorations(view.state, view.visibleRanges, view.hasFocus);
}
