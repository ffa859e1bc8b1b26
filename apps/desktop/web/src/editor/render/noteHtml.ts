// A note's Markdown as one HTML text, for printing. The dialect is the editor's
// (CommonMark with GFM, KoreanEmphasis, wikilinks, embeds, tags, highlights,
// comments, callouts, math). Everything from the note is escaped: only a short list
// of formatting tags, character entities and the math library's output are markup.
//
// Constructs the Markdown parser must not see are first replaced by placeholders
// (U+E000, the piece's number, U+E001) and put back after rendering. Private-use
// characters the note itself holds are held as pieces of their own, and code shows
// its pieces as their source, so no text of the note can stand for a piece.

import { markdownLanguage } from '@codemirror/lang-markdown';
import { Text } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import type { MarkdownParser } from '@lezer/markdown';
import { koreanEmphasisExtension } from '../markdown/koreanEmphasis';
import { frontmatterRange, parseCalloutHeader, scanTags } from '../markdown/scanners';
import type { MathRenderer } from '../math/render';
import { scanDisplayMathBlocks, scanMath } from '../math/scan';
import { parseTable, type Alignment } from '../tables/model';

/** From an image target as written in the note to its address, or null when it did not resolve. */
export type ImageUrls = ReadonlyMap<string, string | null>;

const NO_IMAGES: ImageUrls = new Map();

/** The editor's Markdown parser (GFM, subscript, superscript, emoji) with KoreanEmphasis. */
export const noteParser = (markdownLanguage.parser as MarkdownParser).configure([koreanEmphasisExtension]);

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const PRIVATE_CHARS = /[\uE000\uE001]/g;
const PLACEHOLDER = /\uE000(\d+)\uE001/g;

/** Escapes the note's own text; its private-use characters become references, so none reads as a piece. */
function escapeSource(text: string): string {
  return escapeHtml(text).replace(PRIVATE_CHARS, (char) => `&#x${char.charCodeAt(0).toString(16).toUpperCase()};`);
}

// ---- fences ----

const FENCE_OPEN = /^\s{0,3}(`{3,}|~{3,})/;

/**
 * Runs the transform over each run of lines outside code fences; fence lines and the
 * lines inside fences stay as they are. A fence closes at a line whose run starts
 * with the opening's first three characters, whatever its length.
 */
export function outsideCodeFences(text: string, transform: (run: string) => string): string {
  const out: string[] = [];
  let run: string[] = [];
  let marker: string | null = null;
  const flush = (): void => {
    if (run.length > 0) out.push(transform(run.join('\n')));
    run = [];
  };
  for (const line of text.split('\n')) {
    const fence = FENCE_OPEN.exec(line)?.[1];
    if (marker !== null) {
      out.push(line);
      if (fence?.startsWith(marker)) marker = null;
    } else if (fence !== undefined) {
      flush();
      marker = fence.slice(0, 3);
      out.push(line);
    } else {
      run.push(line);
    }
  }
  flush();
  return out.join('\n');
}

// ---- the patterns of preparation ----

const COMMENT = /%%[\s\S]*?%%/g;
const EMBED = /!\[\[([^[\]|\n]+?)(?:\|([^[\]\n]*))?\]\]/g;
const WIKILINK = /\[\[([^[\]|\n]+?)(?:\|([^[\]\n]*))?\]\]/g;
const HIGHLIGHT = /(?<!=)==(?![=\s])([^=\n]*[^=\s])==(?!=)/g;
const IMAGE_EXTENSION = /\.(?:png|jpe?g|gif|webp|avif|bmp|svg)$/i;
const MARKDOWN_IMAGE = /!\[[^\]\n]*\]\(\s*(<[^>\n]*>|[^)\s]+)/g;
const SIZE = /^\s*(\d+)(?:x(\d+))?\s*$/;
const FORMATTING_TAG = /&lt;(\/?)(br|u|sub|sup|mark|b|i|s)\s*\/?&gt;/gi;
const ENTITY = /^&#?\w+;$/;
const LATER_LINE_PREFIX = /^(?:[ \t]*>[ ]?)*[ \t]*/;

function isImageTarget(target: string): boolean {
  const hash = target.indexOf('#');
  return IMAGE_EXTENSION.test(hash < 0 ? target : target.slice(0, hash));
}

function stripAngles(target: string): string {
  return target.replace(/^</, '').replace(/>$/, '');
}

/** Raw HTML shows as text, but for a few formatting tags without attributes. */
function filterTags(source: string): string {
  return escapeHtml(source).replace(FORMATTING_TAG, (_tag, slash: string, name: string) => `<${slash}${name.toLowerCase()}>`);
}

/** The distinct image targets a note shows, in order of first appearance. */
export function embeddedImageTargets(text: string): string[] {
  const targets = new Set<string>();
  outsideCodeFences(text.replace(/\r\n?/g, '\n'), (run) => {
    for (const match of run.matchAll(EMBED)) {
      const target = (match[1] ?? '').trim();
      if (isImageTarget(target)) targets.add(target);
    }
    for (const match of run.matchAll(MARKDOWN_IMAGE)) targets.add(stripAngles(match[1] ?? ''));
    return run;
  });
  return [...targets];
}

// ---- the renderer ----

interface Piece {
  /** The source the placeholder stands for; for the note's own private-use characters, those. */
  raw: string;
  html: string;
  /** `literal`: the raw text is the note's characters themselves, not placeholders; `block`: a block of its own. */
  kind: 'literal' | 'block' | 'inline';
}

type Align = readonly Alignment[];

const NOTHING = new Set([
  'ListMark',
  'QuoteMark',
  'LinkReference',
  'CommentBlock',
  'EmphasisMark',
  'CodeMark',
  'LinkMark',
  'HeaderMark',
  'TaskMarker',
  'StrikethroughMark',
  'LinkTitle',
  'LinkLabel',
  'Comment',
]);

class NoteHtmlRenderer {
  private readonly pieces: Piece[] = [];
  private source = '';

  constructor(
    private readonly images: ImageUrls,
    private readonly math: MathRenderer | null,
  ) {}

  /** A whole text of blocks, its placeholders put back. */
  document(text: string): string {
    const tree = noteParser.parse(this.prepare(text));
    let html = '';
    for (let child = tree.topNode.firstChild; child !== null; child = child.nextSibling) html += this.block(child);
    return this.finish(html);
  }

  /** One line's inline content. */
  inlineOnly(text: string): string {
    const prepared = this.prepare(text);
    const first = noteParser.parse(prepared).topNode.firstChild;
    return this.finish(first === null ? escapeHtml(prepared) : this.inline(first).trim());
  }

  private hold(raw: string, html: string, kind: Piece['kind'] = 'inline'): string {
    this.pieces.push({ raw, html, kind });
    return `\uE000${this.pieces.length - 1}\uE001`;
  }

  // A piece only ever holds placeholders of pieces made before it, so expanding goes
  // down to earlier pieces and ends. What an expansion gives is never read again for
  // placeholders: the note's own characters cannot combine into one.
  private expand(text: string, below: number, of: (piece: Piece, index: number) => string): string {
    return text.replace(PLACEHOLDER, (_all, digits: string) => {
      const index = Number(digits);
      const piece = this.pieces[index];
      return piece !== undefined && index < below ? of(piece, index) : '';
    });
  }

  /** The text as the note has it, every placeholder replaced by the source it stands for. */
  private sourceOf(text: string, below = this.pieces.length): string {
    return this.expand(text, below, (piece, index) => (piece.kind === 'literal' ? piece.raw : this.sourceOf(piece.raw, index)));
  }

  private finish(html: string, below = this.pieces.length): string {
    return this.expand(html, below, (piece, index) => this.finish(piece.html, index));
  }

  private prepare(text: string): string {
    const own = text.replace(/[\uE000\uE001]+/g, (chars) => this.hold(chars, escapeSource(chars), 'literal'));
    this.source = outsideCodeFences(own, (run) => this.prepareRun(run));
    return this.source;
  }

  private prepareRun(text: string): string {
    let run = text.replace(COMMENT, (comment) => this.hold(comment, ''));
    if (this.math !== null && run.includes('$')) run = this.holdMath(run, this.math);
    run = run.replace(EMBED, (embed, target: string, part: string | undefined) => {
      const trimmed = target.trim();
      const source = this.sourceOf(trimmed);
      const html = isImageTarget(trimmed)
        ? this.imageHtml(source, source.split('/').pop() ?? source, part ?? '')
        : `<span class="mf-print-embed">${escapeHtml(part !== undefined && part !== '' ? part : trimmed)}</span>`;
      return this.hold(embed, html);
    });
    run = run.replace(WIKILINK, (link, target: string, part: string | undefined) => {
      const label = part ?? target.replace(/#\^?/, ' › ');
      return this.hold(link, `<span class="mf-print-wikilink">${escapeHtml(label)}</span>`);
    });
    run = run.replace(HIGHLIGHT, (mark, inner: string) => this.hold(mark, `<mark>${escapeHtml(inner)}</mark>`));
    for (const tag of scanTags(run).reverse()) {
      const text = run.slice(tag.from, tag.to);
      run = run.slice(0, tag.from) + this.hold(text, `<span class="mf-print-tag">${escapeHtml(text)}</span>`) + run.slice(tag.to);
    }
    return run;
  }

  private holdMath(text: string, math: MathRenderer): string {
    let run = text;
    for (const block of scanDisplayMathBlocks(Text.of(run.split('\n'))).reverse()) {
      const html = `<div class="mf-print-math">${math(block.tex, true)}</div>`;
      run = run.slice(0, block.from) + this.hold(run.slice(block.from, block.to), html, 'block') + run.slice(block.to);
    }
    return run
      .split('\n')
      .map((line) => {
        if (!line.includes('$')) return line;
        let out = line;
        for (const range of scanMath(line).reverse()) {
          const tex = line.slice(range.innerFrom, range.innerTo);
          const html = range.display ? `<span class="mf-print-math">${math(tex, true)}</span>` : math(tex, false);
          out = out.slice(0, range.from) + this.hold(line.slice(range.from, range.to), html) + out.slice(range.to);
        }
        return out;
      })
      .join('\n');
  }

  /** Target and alt text as the note has them (no placeholders). */
  private imageHtml(target: string, alt: string, size: string): string {
    const url = this.images.get(target);
    if (url === undefined || url === null) {
      return `<span class="mf-print-missing">[${escapeSource(alt !== '' ? alt : target)}]</span>`;
    }
    const dimensions = SIZE.exec(size);
    const width = dimensions?.[1] !== undefined ? ` width="${dimensions[1]}"` : '';
    const height = dimensions?.[2] !== undefined ? ` height="${dimensions[2]}"` : '';
    return `<img src="${escapeSource(url)}" alt="${escapeSource(alt)}"${width}${height}>`;
  }

  private text(from: number, to: number): string {
    return this.source.slice(from, to);
  }

  // ---- blocks ----

  private blocks(node: SyntaxNode, skip: (child: SyntaxNode) => boolean = () => false): string {
    let html = '';
    for (let child = node.firstChild; child !== null; child = child.nextSibling) {
      if (!skip(child)) html += this.block(child);
    }
    return html;
  }

  private block(node: SyntaxNode): string {
    const name = node.name;
    const heading = /^(?:ATXHeading([1-6])|SetextHeading([12]))$/.exec(name);
    if (heading !== null) {
      const level = heading[1] ?? heading[2];
      return `<h${level}>${this.inline(node).trim()}</h${level}>\n`;
    }
    switch (name) {
      case 'Paragraph': {
        const inner = this.inline(node).trim();
        // A display formula on lines of its own is a block, not a paragraph's content.
        const only = /^\uE000(\d+)\uE001$/.exec(inner);
        if (only !== null && this.pieces[Number(only[1])]?.kind === 'block') return `${inner}\n`;
        return `<p>${inner}</p>\n`;
      }
      case 'BulletList':
        return `<ul>${this.blocks(node)}</ul>\n`;
      case 'OrderedList': {
        const mark = node.firstChild?.getChild('ListMark');
        const start = mark ? Number.parseInt(this.text(mark.from, mark.to), 10) : 1;
        return `<ol${start > 1 ? ` start="${start}"` : ''}>${this.blocks(node)}</ol>\n`;
      }
      case 'ListItem':
        return this.listItem(node);
      case 'Blockquote':
        return this.blockquote(node);
      case 'FencedCode':
      case 'CodeBlock':
        return `<pre><code>${escapeSource(this.sourceOf(this.code(node)))}</code></pre>\n`;
      case 'HorizontalRule':
        return '<hr>\n';
      case 'Table':
        return this.table(node);
      case 'HTMLBlock':
        return `<p>${filterTags(this.text(node.from, node.to))}</p>\n`;
      default:
        return NOTHING.has(name) ? '' : this.inline(node);
    }
  }

  private listItem(node: SyntaxNode): string {
    const task = node.getChild('Task');
    if (task === null) return `<li>${this.blocks(node)}</li>\n`;
    const marker = task.getChild('TaskMarker');
    const done = marker !== null && /\[[xX]\]/.test(this.text(marker.from, marker.to));
    const rest = this.blocks(node, (child) => child.name === 'Task');
    return `<li class="mf-print-task${done ? ' done' : ''}"><span class="mf-print-box">${done ? '☑' : '☐'}</span> ${this.inline(task).trim()}${rest}</li>\n`;
  }

  private code(node: SyntaxNode): string {
    const parts = node.getChildren('CodeText');
    if (parts.length === 0) {
      if (node.name === 'FencedCode') return '';
      return this.text(node.from, node.to)
        .split('\n')
        .map((line) => line.replace(/^ {1,4}/, ''))
        .join('\n');
    }
    // The parts of a quoted block stop before each line's quote marker.
    return parts
      .map((part) => this.text(part.from, part.to))
      .join('')
      .replace(/\n$/, '');
  }

  private blockquote(node: SyntaxNode): string {
    const source = this.sourceOf(this.text(node.from, node.to));
    const [first = '', ...others] = source.split('\n');
    const header = parseCalloutHeader(first);
    if (header === null) return `<blockquote>${this.blocks(node)}</blockquote>\n`;
    // Later lines carry the markers of the quotes around this one too.
    let depth = 1;
    for (let up = node.parent; up !== null; up = up.parent) if (up.name === 'Blockquote') depth += 1;
    const strip = (line: string): string => {
      let rest = line;
      for (let i = 0; i < depth; i += 1) rest = rest.replace(/^\s*> ?/, '');
      return rest;
    };
    const title = first.slice(header.markerTo).trim();
    const shownTitle = title !== '' ? title : header.type.charAt(0).toUpperCase() + header.type.slice(1);
    const titleHtml = new NoteHtmlRenderer(this.images, null).inlineOnly(shownTitle);
    const body = new NoteHtmlRenderer(this.images, null).document(others.map(strip).join('\n'));
    return `<div class="mf-print-callout" data-type="${escapeHtml(header.type)}"><div class="mf-print-callout-title">${titleHtml}</div>\n${body}</div>\n`;
  }

  private table(node: SyntaxNode): string {
    const align = parseTable(this.text(node.from, node.to))?.align ?? [];
    const head = node.getChild('TableHeader');
    const rows = node.getChildren('TableRow');
    const headHtml = head !== null ? `<thead><tr>${this.cells(head, 'th', align)}</tr></thead>` : '';
    const bodyHtml = rows.map((row) => `<tr>${this.cells(row, 'td', align)}</tr>`).join('');
    return `<table>${headHtml}<tbody>${bodyHtml}</tbody></table>\n`;
  }

  /** The cells of a row, in the columns the delimiters between them mark (an empty cell has no node). */
  private cells(row: SyntaxNode, tag: 'th' | 'td', align: Align): string {
    const cells: (SyntaxNode | null)[] = [null];
    for (let child = row.firstChild; child !== null; child = child.nextSibling) {
      if (child.name === 'TableDelimiter') cells.push(null);
      else if (child.name === 'TableCell') cells[cells.length - 1] = child;
    }
    // Nothing stands before a leading pipe or after a trailing one.
    if (row.firstChild?.name === 'TableDelimiter') cells.shift();
    if (row.lastChild?.name === 'TableDelimiter') cells.pop();
    return cells
      .map((cell, column) => {
        const side = align[column];
        const style = side ? ` style="text-align:${side}"` : '';
        return `<${tag}${style}>${cell !== null ? this.inline(cell, true).trim() : ''}</${tag}>`;
      })
      .join('');
  }

  // ---- inline ----

  private inline(node: SyntaxNode, inCell = false): string {
    return this.inlineRange(node, node.from, node.to, inCell);
  }

  /** The content of a node between two positions: text between its children, each child by its rule. */
  private inlineRange(node: SyntaxNode, from: number, to: number, inCell = false): string {
    const breaks = node.name === 'Paragraph' || node.name === 'Task';
    let html = '';
    let at = from;
    for (let child = node.firstChild; child !== null; child = child.nextSibling) {
      if (child.to <= from || child.from >= to) continue;
      html += this.inlineText(node, at, child.from, breaks) + this.inlineNode(child, inCell);
      at = child.to;
    }
    return html + this.inlineText(node, at, to, breaks);
  }

  /**
   * Text of a node, escaped. A line that starts a later line of the node (nothing but
   * quote markers before it) loses its indentation and quote markers.
   */
  private inlineText(node: SyntaxNode, from: number, to: number, breaks: boolean): string {
    if (to <= from) return '';
    const lineStart = this.source.lastIndexOf('\n', from - 1);
    const firstIsLater = lineStart >= node.from && /^[\s>]*$/.test(this.source.slice(lineStart + 1, from));
    return this.text(from, to)
      .split('\n')
      .map((line, i) => escapeHtml(i > 0 || firstIsLater ? line.replace(LATER_LINE_PREFIX, '') : line))
      .join(breaks ? '<br>\n' : '\n');
  }

  private inlineNode(node: SyntaxNode, inCell: boolean): string {
    switch (node.name) {
      case 'Emphasis':
        return `<em>${this.inline(node, inCell)}</em>`;
      case 'StrongEmphasis':
        return `<strong>${this.inline(node, inCell)}</strong>`;
      case 'Strikethrough':
        return `<del>${this.inline(node, inCell)}</del>`;
      case 'InlineCode': {
        const marks = node.getChildren('CodeMark');
        const inner = this.text(marks[0]?.to ?? node.from, marks[1]?.from ?? node.to);
        // In a table an escaped pipe belongs to the table's syntax, also inside code.
        return `<code>${escapeSource(this.sourceOf(inCell ? inner.replace(/\\\|/g, '|') : inner))}</code>`;
      }
      case 'Link': {
        const marks = node.getChildren('LinkMark');
        const label = this.inlineRange(node, marks[0]?.to ?? node.from, marks[1]?.from ?? node.to, inCell).trim();
        const url = node.getChild('URL');
        const shown = label !== '' ? label : escapeHtml(url !== null ? this.text(url.from, url.to) : '');
        return `<span class="mf-print-link">${shown}</span>`;
      }
      case 'Image': {
        const marks = node.getChildren('LinkMark');
        const url = node.getChild('URL');
        const target = this.sourceOf(stripAngles(url !== null ? this.text(url.from, url.to) : ''));
        const between = this.sourceOf(this.text(marks[0]?.to ?? node.from, marks[1]?.from ?? node.from));
        const [alt = '', size = ''] = between.split('|');
        return this.imageHtml(target, alt, size);
      }
      case 'Autolink': {
        const url = node.getChild('URL');
        return `<span class="mf-print-link">${escapeHtml(url !== null ? this.text(url.from, url.to) : '')}</span>`;
      }
      case 'URL':
        return `<span class="mf-print-link">${escapeHtml(this.text(node.from, node.to))}</span>`;
      case 'HTMLTag':
        return filterTags(this.text(node.from, node.to));
      case 'Escape':
        return escapeHtml(this.text(node.from + 1, node.to));
      case 'Entity': {
        const entity = this.text(node.from, node.to);
        return ENTITY.test(entity) ? entity : escapeHtml(entity);
      }
      case 'HardBreak':
        return '<br>\n';
      default:
        return NOTHING.has(node.name) ? '' : this.inline(node, inCell);
    }
  }
}

/** The note's HTML for printing; front matter is left out, formulas need a math renderer. */
export function renderNoteHtml(text: string, images: ImageUrls = NO_IMAGES, math: MathRenderer | null = null): string {
  let body = text.replace(/\r\n?/g, '\n');
  const front = frontmatterRange(body);
  if (front !== null) body = body.slice(body[front.to] === '\n' ? front.to + 1 : front.to);
  return new NoteHtmlRenderer(images, math).document(body);
}
