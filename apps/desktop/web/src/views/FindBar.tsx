// The small floating bar that finds text in the open note. The editor does the
// matching; the bar shows the query, the count and steps through the matches.

import { useEffect, useRef, type KeyboardEvent } from 'react';
import { closeFind, setFindQueryInEditor, stepFindMatch } from '../app/navigation';
import { appStore, useAppStore, type FindResult } from '../app/store';

export const findBarButtonClass =
  'flex h-7 w-7 items-center justify-center rounded-md text-mf-muted enabled:hover:bg-mf-code enabled:hover:text-mf-text disabled:opacity-35';

/** "3/12" for the third of twelve matches; "없음" without one; nothing without a query. */
export function findCountText(query: string, result: FindResult): string {
  if (query === '') return '';
  if (result.positions.length === 0) return '없음';
  return `${result.current + 1}/${result.positions.length}`;
}

export function FindBar() {
  const query = useAppStore((s) => s.findQuery);
  const result = useAppStore((s) => s.findResult);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const focus = (): void => {
      input.current?.focus();
      input.current?.select();
    };
    focus();
    window.addEventListener('mf-find-focus', focus);
    return () => window.removeEventListener('mf-find-focus', focus);
  }, []);

  useEffect(() => {
    setFindQueryInEditor(query);
  }, [query]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>): void => {
    // Enter also commits a syllable being composed: then it is the input method's.
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      closeFind();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      stepFindMatch(event.shiftKey ? -1 : 1);
    }
  };

  const none = result.positions.length === 0;
  const missing = query !== '' && none;
  return (
    <div
      role="search"
      className="absolute bottom-4 left-1/2 z-20 flex -translate-x-1/2 items-center gap-1 rounded-xl border border-mf-border bg-mf-bg px-2 py-1 text-mf-ui shadow-lg"
    >
      <input
        ref={input}
        aria-label="문서 안 찾기"
        placeholder="문서 안 찾기"
        className="w-52 bg-transparent px-1 py-0.5 outline-none"
        value={query}
        onChange={(event) => appStore.getState().setFindQuery(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <span aria-live="polite" className={`min-w-12 text-right text-mf-small ${missing ? 'text-mf-muted' : 'text-mf-text'}`}>
        {findCountText(query, result)}
      </span>
      <button
        type="button"
        className={findBarButtonClass}
        aria-label="이전 찾기"
        title="이전 (Shift+Enter)"
        disabled={none}
        onClick={() => stepFindMatch(-1)}
      >
        ↑
      </button>
      <button
        type="button"
        className={findBarButtonClass}
        aria-label="다음 찾기"
        title="다음 (Enter)"
        disabled={none}
        onClick={() => stepFindMatch(1)}
      >
        ↓
      </button>
      <button type="button" className={findBarButtonClass} aria-label="찾기 닫기" title="닫기 (Esc)" onClick={closeFind}>
        ✕
      </button>
    </div>
  );
}
