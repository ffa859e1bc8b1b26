// Which link stands at a document position: a wikilink, a tag, a web address or a
// Markdown link to a local file. Only http, https and mailto addresses (and "www."
// ones) are web links; a destination with any other scheme opens nothing.

import { syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import type { SyntaxNode } from '@lezer/common';
import type { LinkTarget } from '../facets';
import { scanTags, scanWikilinks } from '../markdown/scanners';

const WEB = /^(https?:\/\/|mailto:)/i;
const WWW = /^www\./i;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const NOT_A_TAG = /Code|URL|Link|Comment/;

function unbracketed(text: string): string {
  let inner = text.trim();
  if (inner.startsWith('<')) inner = inner.slice(1);
  if (inner.endsWith('>')) inner = inner.slice(0, -1);
  return inner;
}

/** The web address a link text stands for, or null. */
export function webAddress(text: string): string | null {
  const address = unbracketed(text);
  if (WEB.test(address)) return address;
  if (WWW.test(address)) return `https://${address}`;
  return null;
}

function insideNotATag(state: EditorState, pos: number): boolean {
  for (let node: SyntaxNode | null = syntaxTree(state).resolveInner(pos, 1); node !== null; node = node.parent) {
    if (NOT_A_TAG.test(node.name)) return true;
  }
  return false;
}

type Decision = { found: LinkTarget | null } | null;

/** From the node up: the first URL, or Link or Autolink with a URL, decides. */
function markdownLinkFrom(state: EditorState, start: SyntaxNode): Decision {
  for (let node: SyntaxNode | null = start; node !== null; node = node.parent) {
    const url = node.name === 'URL' ? node : node.name === 'Link' || node.name === 'Autolink' ? node.getChild('URL') : null;
    if (url === null) continue;
    const text = state.sliceDoc(url.from, url.to);
    const address = webAddress(text);
    if (address !== null) return { found: { kind: 'url', url: address } };
    const target = unbracketed(text);
    if (node.name === 'Link' && target !== '' && !target.startsWith('#') && !SCHEME.test(target)) {
      return { found: { kind: 'local', target } };
    }
    return { found: null };
  }
  return null;
}

/** The link at a position, or null. */
export function linkAt(state: EditorState, pos: number): LinkTarget | null {
  const line = state.doc.lineAt(pos);
  for (const link of scanWikilinks(line.text, line.from)) {
    if (pos >= link.from && pos <= link.to) return { kind: 'wikilink', inner: state.sliceDoc(link.innerFrom, link.innerTo) };
  }
  if (!insideNotATag(state, pos)) {
    for (const tag of scanTags(line.text, line.from)) {
      if (pos >= tag.from && pos <= tag.to) return { kind: 'tag', tag: state.sliceDoc(tag.from, tag.to) };
    }
  }
  const tree = syntaxTree(state);
  for (const side of [1, -1] as const) {
    const decision = markdownLinkFrom(state, tree.resolveInner(pos, side));
    if (decision !== null) return decision.found;
  }
  return null;
}
