// The blocks shown as whole widgets (the front matter, top-level tables, paragraph
// lines that hold only a local image), the one whose source is open for editing, and
// their decorations.

import { syntaxTree } from '@codemirror/language';
import { Annotation, StateEffect, StateField, type EditorState, type Range as DecoRange, type Text, type Transaction } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { NodeType, Tree, TreeBuffer, type SyntaxNode } from '@lezer/common';
import { livePreviewOptions, plainModeFacet, readingModeFacet } from '../facets';
import { findState, type FindState } from '../find';
import { FRONTMATTER_SCAN_LIMIT } from '../livePreview/build';
import { parseImageEmbed, sameImageSpec, type ImageSpec } from '../livePreview/widgets';
import { frontmatterRange } from '../markdown/scanners';
import { recordBlockField } from '../measure';
import { BlockWidget, FrontmatterBlock, ImageBlock, TableBlock, type BlockContent } from './widget';

export type BlockKind = 'table' | 'image' | 'frontmatter';

export interface BlockRange {
  kind: BlockKind;
  /** Always whole lines. */
  from: number;
  to: number;
  image?: ImageSpec;
}

export interface OpenBlock {
  kind: BlockKind;
  from: number;
  to: number;
}

interface BlockFieldValue {
  blocks: readonly BlockRange[];
  open: OpenBlock | null;
  deco: DecorationSet;
  tree: Tree;
  find: FindState;
}

export const sameRange = (a: { from: number; to: number }, b: { from: number; to: number }): boolean =>
  a.from === b.from && a.to === b.to;

const mapOpen = (open: OpenBlock, changes: { mapPos(pos: number, assoc?: number): number }): OpenBlock => ({
  kind: open.kind,
  from: changes.mapPos(open.from, -1),
  to: changes.mapPos(open.to, 1),
});

/** Opens a block's source for editing (null closes it). */
export const setOpenBlock = StateEffect.define<OpenBlock | null>({
  map: (value, changes) => (value === null ? null : mapOpen(value, changes)),
});

/** Marks the block machinery's own transactions, which the block filter lets pass. */
export const blockEditAnnotation = Annotation.define<boolean>();

/** Blocks can be selected, opened and edited: not read-only and not reading mode. */
export function blockEditable(state: EditorState): boolean {
  return !state.readOnly && !state.facet(readingModeFacet);
}

// ---- finding the blocks ----

const REMOTE = /^(https?|data):/i;
const EMBED_LINE = /^!\[\[([^\]]*)\]\]$/;

/** A block found inside a subtree, positions relative to the subtree's start. */
interface FoundBlock {
  kind: 'table' | 'image';
  /** The top-level node's start (a block inside the front matter is dropped by it). */
  node: number;
  from: number;
  to: number;
  image?: ImageSpec;
}

/** The image lines of a paragraph; `node` holds positions relative to `base`. */
function imageLines(doc: Text, node: SyntaxNode, base: number, out: FoundBlock[]): void {
  const text = doc.sliceString(base + node.from, base + node.to);
  let offset = 0;
  for (const line of text.split('\n')) {
    const lead = line.length - line.trimStart().length;
    const trimmed = line.trim();
    const from = node.from + offset + lead;
    offset += line.length + 1;
    if (!trimmed.startsWith('![')) continue;
    const to = from + trimmed.length;
    const embed = EMBED_LINE.exec(trimmed);
    const embedded = embed === null ? null : parseImageEmbed(embed[1]!);
    if (embedded !== null) {
      out.push({ kind: 'image', node: node.from, from, to, image: embedded });
      continue;
    }
    let image: SyntaxNode | null = null;
    for (let n: SyntaxNode | null = node.resolveInner(from, 1); n !== null && n.from >= node.from; n = n.parent) {
      if (n.name === 'Image') {
        image = n;
        break;
      }
    }
    if (image === null || image.from !== from || image.to !== to) continue;
    const url = image.getChild('URL');
    const target = url === null ? '' : doc.sliceString(base + url.from, base + url.to).trim();
    if (target === '' || REMOTE.test(target)) continue;
    const altEnd = trimmed.indexOf('](');
    const alt = altEnd > 2 ? trimmed.slice(2, altEnd) : '';
    out.push({ kind: 'image', node: node.from, from, to, image: { source: target, alt, width: null, height: null } });
  }
}

function topLevelNode(doc: Text, node: SyntaxNode, base: number, out: FoundBlock[]): void {
  if (node.name === 'Table') out.push({ kind: 'table', node: node.from, from: node.from, to: node.to });
  else if (node.name === 'Paragraph') imageLines(doc, node, base, out);
}

// A subtree reused by the incremental parse covers unchanged text, so what it holds
// can be remembered for it and shifted to where it now stands.
const found = new WeakMap<Tree | TreeBuffer, readonly FoundBlock[]>();

function unitBlocks(doc: Text, unit: Tree | TreeBuffer, base: number): readonly FoundBlock[] {
  const known = found.get(unit);
  if (known !== undefined) return known;
  const out: FoundBlock[] = [];
  if (unit instanceof Tree && unit.type.isAnonymous) {
    unit.children.forEach((child, i) => {
      const at = unit.positions[i]!;
      for (const block of unitBlocks(doc, child, base + at)) {
        out.push({ ...block, node: block.node + at, from: block.from + at, to: block.to + at });
      }
    });
  } else if (unit instanceof Tree) {
    topLevelNode(doc, unit.topNode, base, out);
  } else {
    const cursor = new Tree(NodeType.none, [unit], [0], unit.length).cursor();
    if (cursor.firstChild()) {
      do topLevelNode(doc, cursor.node, base, out);
      while (cursor.nextSibling());
    }
  }
  found.set(unit, out);
  return out;
}

const frontmatterOf = (state: EditorState) =>
  state.sliceDoc(0, 4) === '---\n' ? frontmatterRange(state.sliceDoc(0, FRONTMATTER_SCAN_LIMIT)) : null;

/** The blocks of the state in document order; none in plain mode. */
export function scanBlocks(state: EditorState): BlockRange[] {
  if (state.facet(plainModeFacet)) return [];
  const doc = state.doc;
  const blocks: BlockRange[] = [];
  const frontmatter = frontmatterOf(state);
  if (frontmatter !== null) blocks.push({ kind: 'frontmatter', from: 0, to: frontmatter.to });
  const images = state.facet(livePreviewOptions).resolveImage !== undefined;
  const tree = syntaxTree(state);
  tree.children.forEach((child, i) => {
    const at = tree.positions[i]!;
    for (const block of unitBlocks(doc, child, at)) {
      if (frontmatter !== null && at + block.node <= frontmatter.to) continue;
      if (block.kind === 'image' && !images) continue;
      const from = doc.lineAt(at + block.from).from;
      const to = doc.lineAt(at + block.to).to;
      blocks.push(block.image === undefined ? { kind: block.kind, from, to } : { kind: block.kind, from, to, image: block.image });
    }
  });
  return blocks;
}

/** Where the tree's top-level nodes end: as far as it was parsed. */
function parsedExtent(tree: Tree): number {
  const last = tree.children.length - 1;
  return last < 0 ? 0 : tree.positions[last]! + tree.children[last]!.length;
}

// Groups of top-level nodes the field has walked; with `found` (the nodes), what it knows.
const walkedGroups = new WeakSet<Tree>();

/**
 * The blocks after a change of the tree, from the old ones: only the subtrees the old tree
 * did not hold are walked, so a keystroke costs the path down to it rather than the note.
 * Null when the whole note must be scanned (the front matter or the settings changed).
 */
function rescanBlocks(value: BlockFieldValue, state: EditorState, tr: Transaction): BlockRange[] | null {
  if (tr.reconfigured || state.facet(plainModeFacet)) return null;
  const frontmatter = frontmatterOf(state);
  const oldFront = value.blocks[0]?.kind === 'frontmatter' ? value.blocks[0] : null;
  if ((frontmatter === null) !== (oldFront === null)) return null;
  if (frontmatter !== null && oldFront !== null) {
    let touched = false;
    tr.changes.iterChangedRanges((fromA) => {
      if (fromA <= oldFront.to) touched = true;
    });
    if (touched || frontmatter.to !== tr.changes.mapPos(oldFront.to)) return null;
  }
  const doc = state.doc;
  const tree = syntaxTree(state);
  // Subtrees reused from the old tree lie within what it covered; anything else is walked.
  const oldEnd = tr.changes.mapPos(parsedExtent(value.tree), -1);
  const dirty: { from: number; to: number; blocks: readonly FoundBlock[] }[] = [];
  const walk = (unit: Tree | TreeBuffer, at: number): void => {
    const known = found.has(unit) || (unit instanceof Tree && walkedGroups.has(unit));
    if (known && at + unit.length <= oldEnd) return;
    if (unit instanceof Tree && unit.type.isAnonymous) {
      walkedGroups.add(unit);
      unit.children.forEach((child, i) => walk(child, at + unit.positions[i]!));
    } else {
      dirty.push({ from: at, to: at + unit.length, blocks: unitBlocks(doc, unit, at) });
    }
  };
  tree.children.forEach((child, i) => walk(child, tree.positions[i]!));
  const end = parsedExtent(tree);
  // Text of an old block that a change replaced, removed or wrote into.
  const edits: [number, number][] = [];
  tr.changes.iterChangedRanges((fromA, toA) => edits.push([fromA, toA]));
  const edited = (block: BlockRange) =>
    edits.some(([fromA, toA]) => (fromA < block.to && toA > block.from) || (fromA === toA && fromA > block.from && fromA < block.to));
  const images = state.facet(livePreviewOptions).resolveImage !== undefined;
  const out: BlockRange[] = [];
  let d = 0;
  const flushDirtyBefore = (pos: number): void => {
    for (; d < dirty.length && dirty[d]!.from < pos; d += 1) {
      const unit = dirty[d]!;
      for (const block of unit.blocks) {
        if (frontmatter !== null && unit.from + block.node <= frontmatter.to) continue;
        if (block.kind === 'image' && !images) continue;
        const from = doc.lineAt(unit.from + block.from).from;
        const to = doc.lineAt(unit.from + block.to).to;
        out.push(block.image === undefined ? { kind: block.kind, from, to } : { kind: block.kind, from, to, image: block.image });
      }
    }
  };
  const inDirty = (from: number, to: number) => {
    const i = lowerBound(dirty, from + 1, (unit) => unit.to);
    return i < dirty.length && dirty[i]!.from < to;
  };
  for (const block of value.blocks) {
    if (block.kind === 'frontmatter') {
      out.push({ kind: 'frontmatter', from: 0, to: frontmatter!.to });
      continue;
    }
    const from = tr.changes.mapPos(block.from, 1);
    const to = tr.changes.mapPos(block.to, -1);
    if (to > end || edited(block) || inDirty(from, to)) continue;
    flushDirtyBefore(from);
    out.push(from === block.from && to === block.to ? block : { ...block, from, to });
  }
  flushDirtyBefore(Infinity);
  return out;
}

// ---- decorations ----

/** The first index whose value is not below `at`. */
function lowerBound<T>(list: readonly T[], at: number, key: (item: T) => number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (key(list[mid]!) < at) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function tableContent(block: BlockRange, source: string, find: FindState): TableBlock {
  if (find.query === '') return new TableBlock(source, '', -1);
  const first = lowerBound(find.matches, block.from, (m) => m.from);
  let end = first;
  while (end < find.matches.length && find.matches[end]!.from <= block.to) end += 1;
  const inside = find.matches.slice(first, end).filter((m) => m.to <= block.to);
  if (inside.length === 0) return new TableBlock(source, '', -1);
  const current = find.matches[find.current];
  const index = current !== undefined && current.from >= block.from && current.to <= block.to ? inside.filter((m) => m.from < current.from).length : -1;
  return new TableBlock(source, find.query, index);
}

function blockDecorations(state: EditorState, blocks: readonly BlockRange[], open: OpenBlock | null, find: FindState): DecorationSet {
  const editable = blockEditable(state);
  const resolve = state.facet(livePreviewOptions).resolveImage;
  const ranges: DecoRange<Decoration>[] = [];
  for (const block of blocks) {
    if (open !== null && sameRange(open, block)) continue;
    let content: BlockContent;
    if (block.kind === 'table') content = tableContent(block, state.sliceDoc(block.from, block.to), find);
    else if (block.kind === 'frontmatter') content = new FrontmatterBlock(state.sliceDoc(block.from, block.to));
    else if (resolve !== undefined && block.image !== undefined) content = new ImageBlock(block.image, resolve);
    else continue;
    ranges.push(Decoration.replace({ widget: new BlockWidget(content, editable), block: true }).range(block.from, block.to));
  }
  return Decoration.set(ranges);
}

/** Whether `after` is `before` moved through the transaction's changes, none of which touched a block. */
function sameBlocksAfter(before: readonly BlockRange[], after: readonly BlockRange[], tr: Transaction): boolean {
  if (before.length !== after.length) return false;
  let touched = false;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (touched) return;
    const i = lowerBound(before, fromA, (b) => b.to);
    const block = before[i];
    if (block !== undefined && block.from <= toA) touched = true;
  });
  if (touched) return false;
  return before.every((b, i) => {
    const a = after[i]!;
    if (a.kind !== b.kind || a.from !== tr.changes.mapPos(b.from, 1) || a.to !== tr.changes.mapPos(b.to, -1)) return false;
    return a.image === b.image || (a.image !== undefined && b.image !== undefined && sameImageSpec(a.image, b.image));
  });
}

export const blockWidgetsField = StateField.define<BlockFieldValue>({
  create(state) {
    const blocks = scanBlocks(state);
    const find = findState(state);
    return { blocks, open: null, deco: blockDecorations(state, blocks, null, find), tree: syntaxTree(state), find };
  },
  update(value, tr) {
    const start = performance.now();
    let open = value.open === null || !tr.docChanged ? value.open : mapOpen(value.open, tr.changes);
    let opened = false;
    for (const effect of tr.effects) {
      if (effect.is(setOpenBlock)) {
        open = effect.value;
        opened = true;
      }
    }
    const state = tr.state;
    if (!opened && open !== null && (tr.selection !== undefined || tr.docChanged)) {
      const main = state.selection.main;
      if (main.from < open.from || main.to > open.to) open = null;
    }
    if (!blockEditable(state)) open = null;
    const tree = syntaxTree(state);
    const find = findState(state);
    const sameOpen = open === value.open || (open !== null && value.open !== null && sameRange(open, value.open) && open.kind === value.open.kind);
    if (!tr.docChanged && tr.selection === undefined && !tr.reconfigured && find === value.find && tree === value.tree && sameOpen) {
      return value;
    }
    const blocks = tr.docChanged || tr.reconfigured || tree !== value.tree ? (rescanBlocks(value, state, tr) ?? scanBlocks(state)) : value.blocks;
    // The same widgets in the same places: the old decorations, moved by the change.
    const unchanged = !tr.reconfigured && find === value.find && sameOpen && sameBlocksAfter(value.blocks, blocks, tr);
    const deco = unchanged ? value.deco.map(tr.changes) : blockDecorations(state, blocks, open, find);
    const next = { blocks, open, deco, tree, find };
    recordBlockField(performance.now() - start);
    return next;
  },
  provide: (field) => [
    EditorView.decorations.from(field, (value) => value.deco),
    EditorView.atomicRanges.of((view) => view.state.field(field).deco),
  ],
});

// ---- queries ----

const fieldOf = (state: EditorState): BlockFieldValue | undefined => state.field(blockWidgetsField, false);

export function openBlockKind(state: EditorState): BlockKind | null {
  return fieldOf(state)?.open?.kind ?? null;
}

export function openBlock(state: EditorState): OpenBlock | null {
  return fieldOf(state)?.open ?? null;
}

export function allBlocks(state: EditorState): readonly BlockRange[] {
  return fieldOf(state)?.blocks ?? [];
}

export function closedBlocks(state: EditorState): BlockRange[] {
  const value = fieldOf(state);
  if (value === undefined) return [];
  const open = value.open;
  return open === null ? [...value.blocks] : value.blocks.filter((block) => !sameRange(block, open));
}

/** The closed block that starts at the position, or null. */
export function closedBlockAt(state: EditorState, from: number, kind?: BlockKind): BlockRange | null {
  const value = fieldOf(state);
  if (value === undefined) return null;
  const block = value.blocks[lowerBound(value.blocks, from, (b) => b.from)];
  if (block === undefined || block.from !== from || (kind !== undefined && block.kind !== kind)) return null;
  return value.open !== null && sameRange(value.open, block) ? null : block;
}

/** The closed block with from ≤ position ≤ to (the ends count), or null. */
export function closedBlockAround(state: EditorState, position: number): BlockRange | null {
  const value = fieldOf(state);
  if (value === undefined) return null;
  const i = lowerBound(value.blocks, position + 1, (b) => b.from) - 1;
  const block = value.blocks[i];
  if (block === undefined || block.to < position) return null;
  return value.open !== null && sameRange(value.open, block) ? null : block;
}

export function coveredByBlock(state: EditorState, from: number, to: number): boolean {
  const block = closedBlockAround(state, from);
  return block !== null && to <= block.to;
}

/** With one non-empty selection range: the closed block whose range it is. */
export function selectedBlock(state: EditorState): BlockRange | null {
  const { ranges, main } = state.selection;
  if (ranges.length !== 1 || main.empty) return null;
  const block = closedBlockAt(state, main.from);
  return block !== null && block.to === main.to ? block : null;
}

/** With one empty cursor: the closed block that holds it (its ends count). */
export function blockAtCursor(state: EditorState): BlockRange | null {
  const { ranges, main } = state.selection;
  if (ranges.length !== 1 || !main.empty) return null;
  return closedBlockAround(state, main.head);
}
