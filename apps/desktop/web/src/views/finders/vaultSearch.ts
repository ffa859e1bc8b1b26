// The vault search's rules outside its view: scopes and the stored choice, the hits a
// scope keeps, the marked parts of a snippet, and where a hit's match lies in its note.

import { PrefKeys, readChoicePref, writePref } from '../../app/preferences';
import type { NoteSpaces, SearchHit } from '../../app/types';
import { memoOrSource } from '../../app/paths';

export const SearchScopes = ['all', 'source', 'memo'] as const;
export type SearchScope = (typeof SearchScopes)[number];
export const SearchScopeLabels: Readonly<Record<SearchScope, string>> = { all: '전체', source: '자료', memo: '생각' };

export const searchResultLimit = 50;
export const SEARCH_DELAY_MS = 180;
export const SEARCH_FAILED_PREFIX = '검색하지 못했습니다: ';

export function readSearchScope(): SearchScope {
  const stored = readChoicePref(PrefKeys.searchScope, SearchScopes);
  return stored === 'source' || stored === 'memo' ? stored : 'all';
}

export function writeSearchScope(scope: SearchScope): void {
  writePref(PrefKeys.searchScope, scope);
}

/** The hits of the scope, at most 50; with `all` the core's answer as it came. */
export function scopeHits(hits: readonly SearchHit[], scope: SearchScope, spaces: NoteSpaces | null): SearchHit[] {
  if (scope === 'all') return [...hits];
  return hits.filter((hit) => memoOrSource(hit.path, spaces) === scope).slice(0, searchResultLimit);
}

export interface SnippetPart {
  text: string;
  marked: boolean;
}

/**
 * The snippet cut at its highlights, taken in the order given: a range that starts
 * before the end of the last marked one, or that ends beyond the snippet, is skipped.
 */
export function snippetParts(snippet: string, highlights: readonly (readonly [number, number])[]): SnippetPart[] {
  const parts: SnippetPart[] = [];
  let end = 0;
  for (const [from, to] of highlights) {
    if (!Number.isInteger(from) || !Number.isInteger(to) || from < end || to < from || to > snippet.length) continue;
    if (from > end) parts.push({ text: snippet.slice(end, from), marked: false });
    parts.push({ text: snippet.slice(from, to), marked: true });
    end = to;
  }
  if (end < snippet.length) parts.push({ text: snippet.slice(end), marked: false });
  return parts;
}

/** The query's terms as the core takes them: quoted text is one term, the rest splits at white space. */
export function searchTerms(query: string): string[] {
  const terms: string[] = [];
  const seen = new Set<string>();
  const offer = (term: string): void => {
    const trimmed = term.trim();
    const key = trimmed.toLowerCase();
    if (trimmed === '' || seen.has(key)) return;
    seen.add(key);
    terms.push(trimmed);
  };
  const pieces = query.normalize('NFC').split('"');
  pieces.forEach((piece, index) => {
    if (index % 2 === 1) offer(piece);
    else for (const word of piece.split(/\s+/)) offer(word);
  });
  return terms;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Where the first occurrence of any of the query's terms lies in a note's text, letter case ignored. */
export function firstMatch(text: string, query: string): { from: number; to: number } | null {
  const forms = new Set<string>();
  for (const term of searchTerms(query)) {
    forms.add(term);
    // A note written in decomposed form is found as it is written.
    forms.add(term.normalize('NFD'));
  }
  if (forms.size === 0) return null;
  const pattern = new RegExp([...forms].map(escapeRegExp).join('|'), 'iu');
  const found = pattern.exec(text);
  return found === null ? null : { from: found.index, to: found.index + found[0].length };
}
