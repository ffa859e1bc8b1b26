// The full-text search of the vault window: the core searches titles, aliases and
// bodies; the list shows each note with the matching line, its matches marked.

import { EditorView } from '@codemirror/view';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { textOf } from '../../app/bridge';
import { CoreApi } from '../../app/core';
import { activeView, openNote } from '../../app/navigation';
import { noteTitle } from '../../app/paths';
import { appStore, useAppStore } from '../../app/store';
import type { SearchHit } from '../../app/types';
import { vaultHasNoteSpaces } from '../../app/vault';
import { DialogOverlay } from '../DialogOverlay';
import { composingKey, useSelectedInView } from './QuickOpen';
import {
  SEARCH_DELAY_MS,
  SEARCH_FAILED_PREFIX,
  SearchScopeLabels,
  SearchScopes,
  firstMatch,
  readSearchScope,
  scopeHits,
  snippetParts,
  writeSearchScope,
  type SearchScope,
} from './vaultSearch';

/** The snippet as text nodes, each highlight in a `mark`; never parsed as HTML. */
export function HighlightedSnippet({ snippet, highlights }: Pick<SearchHit, 'snippet' | 'highlights'>) {
  return (
    <>
      {snippetParts(snippet, highlights).map((part, index) =>
        part.marked ? (
          <mark key={index} className="rounded-sm bg-mf-match text-inherit">
            {part.text}
          </mark>
        ) : (
          part.text
        ),
      )}
    </>
  );
}

/** Opens the hit's note and selects the query's first match in it. */
export async function openHitAtMatch(path: string, query: string): Promise<void> {
  await openNote(path);
  const view = activeView();
  if (view === null || appStore.getState().doc?.path !== path) return;
  const match = firstMatch(view.state.doc.toString(), query);
  if (match === null) return;
  view.dispatch({
    selection: { anchor: match.from, head: match.to },
    effects: EditorView.scrollIntoView(match.from, { y: 'center' }),
  });
  view.focus();
}

export function VaultSearch() {
  const spaces = useAppStore((s) => s.vaultSettings?.spaces ?? null);
  const [query, setQuery] = useState(() => appStore.getState().searchInitial);
  const [results, setResults] = useState<SearchHit[]>([]);
  const [searching, setSearching] = useState(false);
  const [selected, setSelected] = useState(0);
  const [chosenScope, setChosenScope] = useState<SearchScope>(readSearchScope);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  const scoped = vaultHasNoteSpaces(spaces);
  const scope: SearchScope = scoped ? chosenScope : 'all';
  const trimmed = query.trim();

  useEffect(() => {
    if (trimmed === '') {
      setResults([]);
      setSearching(false);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      setSearching(true);
      CoreApi.searchNotes(trimmed, scope !== 'all').then(
        (hits) => {
          if (!current) return;
          setResults(scopeHits(hits, scope, spaces));
          setSelected(0);
          setSearching(false);
        },
        (error: unknown) => {
          if (!current) return;
          appStore.getState().setProblem({ kind: 'failed', message: SEARCH_FAILED_PREFIX + textOf(error) });
          setSearching(false);
        },
      );
    }, SEARCH_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [trimmed, scope, spaces]);

  const current = Math.min(selected, results.length - 1);
  useSelectedInView(list, current, results);

  const close = (): void => appStore.getState().setSearchOpen(false);
  const open = (hit: SearchHit): void => {
    close();
    void openHitAtMatch(hit.path, trimmed);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (composingKey(event)) return;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setSelected(Math.max(0, Math.min(current + 1, results.length - 1)));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected(Math.max(0, current - 1));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const hit = results[current];
      if (hit !== undefined) open(hit);
    }
  };

  const choose = (next: SearchScope): void => {
    setChosenScope(next);
    writeSearchScope(next);
    input.current?.focus();
  };

  return (
    <DialogOverlay
      label="서재 검색"
      onClose={close}
      className="absolute top-[12vh] left-1/2 flex w-[min(44rem,calc(100vw-2rem))] -translate-x-1/2 flex-col overflow-hidden rounded-lg border border-mf-border bg-mf-bg text-mf-ui shadow-xl"
    >
      <input
        ref={input}
        autoFocus
        aria-label="서재 본문 검색"
        placeholder={'제목, 별칭, 본문 검색 (띄어 쓴 낱말은 모두, "…"는 붙은 말로)'}
        className="w-full border-b border-mf-border bg-transparent px-4 py-3 outline-none"
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="flex items-center gap-2 px-4 pt-2 text-mf-small text-mf-muted">
        <span className="flex-1">서재 검색 · Ctrl+Shift+F</span>
        {scoped && (
          <div role="tablist" aria-label="검색 범위" className="flex gap-0.5">
            {SearchScopes.map((entry) => (
              <button
                key={entry}
                type="button"
                role="tab"
                aria-selected={entry === scope}
                className={`rounded px-2 py-0.5 ${entry === scope ? 'bg-mf-selection text-mf-text' : 'hover:bg-mf-code'}`}
                onClick={() => choose(entry)}
              >
                {SearchScopeLabels[entry]}
              </button>
            ))}
          </div>
        )}
      </div>
      <div ref={list} className="max-h-[55vh] overflow-y-auto py-1" data-mf-search-results="">
        {results.map((hit, index) => (
          <button
            key={hit.path}
            type="button"
            tabIndex={-1}
            data-mf-selected={index === current ? '' : undefined}
            data-mf-hit={hit.path}
            className={`block w-full min-w-0 px-4 py-1.5 text-left ${index === current ? 'bg-mf-selection' : 'hover:bg-mf-code'}`}
            onMouseDown={(event) => event.preventDefault()}
            onMouseMove={() => setSelected(index)}
            onClick={() => open(hit)}
          >
            <div className="truncate">{noteTitle(hit.path)}</div>
            <div className="truncate text-mf-small text-mf-muted">{hit.path}</div>
            {hit.snippet !== '' && (
              <div className="truncate text-mf-small text-mf-text" data-mf-snippet="">
                <HighlightedSnippet snippet={hit.snippet} highlights={hit.highlights} />
              </div>
            )}
          </button>
        ))}
      </div>
      <p className="px-4 pb-3 text-mf-muted empty:hidden">
        {searching
          ? '검색 중…'
          : trimmed === ''
            ? '검색어를 입력하세요.'
            : results.length === 0
              ? '검색 결과가 없습니다.'
              : ''}
      </p>
    </DialogOverlay>
  );
}
