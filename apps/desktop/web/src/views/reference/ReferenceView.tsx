// A second note beside or above the editor, read-only: reference tabs that keep their
// place while shown, quoting into the edited note, and the note opened for editing.

import type { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { CoreApi } from '../../app/core';
import { startNewNote } from '../../app/fileActions';
import { SCROLL_MARGIN_PX, headingPosition, openNote } from '../../app/navigation';
import { noteTitle } from '../../app/paths';
import type { ReferenceLayout } from '../../app/preferences';
import { appStore, useAppStore } from '../../app/store';
import { ContextMenu } from '../ContextMenu';
import { LineIcon } from '../icons';
import { tabClass, tabLineClass, tabScrollClass } from '../panelLayout';
import { useTabStrip } from '../tabStrip';
import { emptyReferenceState, referenceState } from './referenceEditor';
import { quoteFromReference } from './referenceQuote';

export const REFERENCE_HEADING_RETRY_MS = 100;
export const REFERENCE_HEADING_RETRIES = 20;
export const REFERENCE_NO_NOTE =
  '탐색기에서 오른쪽 클릭 → 참조로 열기를 하거나 + 단추로 참조할 노트를 여세요.';
export const REFERENCE_READ_FAILED = '노트를 읽지 못했습니다.';

export interface ReferenceViewProps {
  width: number;
  height: number;
  layout: ReferenceLayout;
  onToggleLayout: () => void;
}

interface CachedTab {
  state: EditorState;
  scrollTop: number;
  modified: number | null | undefined;
}

const squareButton =
  'flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-mf-muted enabled:hover:bg-mf-code enabled:hover:text-mf-text disabled:opacity-35';
const smallButton = 'shrink-0 rounded-md border border-mf-border px-2 py-0.5 text-mf-small enabled:hover:bg-mf-code disabled:opacity-35';

function PencilIcon() {
  return (
    <LineIcon>
      <path d="M4 20h4L18.5 9.5a2.1 2.1 0 0 0-4-4L4 16z" />
      <path d="M13.5 6.5l4 4" />
    </LineIcon>
  );
}

function setScroll(view: EditorView, top: number): void {
  view.scrollDOM.scrollTop = top;
  // Once the new text is measured, the offset can be reached.
  requestAnimationFrame(() => {
    view.scrollDOM.scrollTop = top;
  });
}

export function ReferenceView({ width, height, layout, onToggleLayout }: ReferenceViewProps) {
  const tabs = useAppStore((s) => s.referenceTabs);
  const shown = useAppStore((s) => s.referencePath ?? s.doc?.path ?? null);
  const openPath = useAppStore((s) => s.doc?.path ?? null);
  const modified = useAppStore((s) =>
    shown === null ? undefined : s.files.find((file) => file.path === shown)?.modifiedMs,
  );
  const heading = useAppStore((s) => s.referenceHeading);
  const host = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<EditorView | null>(null);
  const cache = useRef(new Map<string, CachedTab>());
  const inView = useRef<string | null>(null);
  // The note whose text the view holds (the one being read is not there yet).
  const [loaded, setLoaded] = useState<string | null>(null);
  const loadedRef = useRef(loaded);
  loadedRef.current = loaded;
  const [failed, setFailed] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number; path: string } | null>(null);
  const strip = useTabStrip(shown, tabs.length);

  const quote = useRef<() => void>(() => undefined);
  quote.current = () => {
    if (view !== null && inView.current !== null) void quoteFromReference(view, inView.current);
  };

  useEffect(() => {
    const parent = host.current;
    if (parent === null) return;
    const created = new EditorView({ parent, state: emptyReferenceState() });
    setView(created);
    return () => {
      created.destroy();
      setView(null);
    };
  }, []);

  // Entries only for tabs: one whose path left the tabs goes at once.
  useEffect(() => {
    for (const path of cache.current.keys()) if (!tabs.includes(path)) cache.current.delete(path);
  }, [tabs]);

  useEffect(() => {
    if (view === null) return;
    let cancelled = false;
    const leaving = inView.current;
    if (leaving !== null && appStore.getState().referenceTabs.includes(leaving)) {
      cache.current.set(leaving, {
        state: view.state,
        scrollTop: view.scrollDOM.scrollTop,
        modified: cache.current.get(leaving)?.modified,
      });
    }
    inView.current = shown;
    setFailed(false);
    if (shown === null) {
      view.setState(emptyReferenceState());
      setLoaded(null);
      return;
    }
    const entry = cache.current.get(shown);
    if (entry !== undefined && entry.modified === modified) {
      view.setState(entry.state);
      setScroll(view, entry.scrollTop);
      setLoaded(shown);
      return;
    }
    setLoaded(null);
    CoreApi.readDocumentSnapshot(shown).then(
      (snapshot) => {
        if (cancelled) return;
        const state = referenceState(snapshot.text, shown, () => quote.current());
        view.setState(state);
        const top = entry?.scrollTop ?? 0;
        setScroll(view, top);
        if (appStore.getState().referenceTabs.includes(shown)) cache.current.set(shown, { state, scrollTop: top, modified });
        setLoaded(shown);
      },
      () => {
        if (cancelled) return;
        setFailed(true);
        view.setState(emptyReferenceState());
      },
    );
    return () => {
      cancelled = true;
    };
  }, [view, shown, modified]);

  // A heading asked for (a followed link) is scrolled to once its note's text is there.
  useEffect(() => {
    if (view === null || heading === null || heading.path !== shown) return;
    let tries = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = (): void => {
      if (inView.current !== heading.path) return;
      const at = loadedRef.current === heading.path ? headingPosition(view.state.doc.toString(), heading.heading) : null;
      if (at !== null) {
        view.dispatch({ effects: EditorView.scrollIntoView(at, { y: 'start', yMargin: SCROLL_MARGIN_PX }) });
        appStore.getState().setReferenceHeading(null);
        return;
      }
      if (tries >= REFERENCE_HEADING_RETRIES) {
        appStore.getState().setReferenceHeading(null);
        return;
      }
      tries += 1;
      timer = setTimeout(attempt, REFERENCE_HEADING_RETRY_MS);
    };
    attempt();
    return () => clearTimeout(timer);
  }, [view, heading, shown]);

  const s = appStore.getState;
  const canOpen = shown !== null && shown !== openPath;
  const beside = layout === 'side';
  const style: CSSProperties = beside
    ? { flex: `0 3 ${width}px`, width, minWidth: 200 }
    : { flex: `0 1 ${height}px`, height, minHeight: 120 };
  const message = shown === null ? REFERENCE_NO_NOTE : failed ? REFERENCE_READ_FAILED : null;

  return (
    <aside
      data-mf-reference=""
      aria-label="참조"
      className={`mf-reference-pane flex min-h-0 min-w-0 flex-col bg-mf-bg ${beside ? 'h-full border-r' : 'w-full border-b'} border-mf-border`}
      style={style}
    >
      <div className={`flex h-10 shrink-0 items-center gap-1 px-2 text-mf-ui ${tabLineClass}`}>
        <div
          ref={strip.ref}
          onWheel={strip.onWheel}
          role="tablist"
          aria-label="참조 탭"
          className={`flex h-full min-w-0 flex-1 items-end gap-0.5 ${tabScrollClass}`}
        >
          {tabs.length === 0 && <span className="self-center px-1 text-mf-muted">참조</span>}
          {tabs.map((path) => {
            const title = noteTitle(path);
            const active = path === shown;
            return (
              <div
                key={path}
                className={`flex h-8 min-w-16 max-w-48 flex-1 items-center ${tabClass(active, 'paper')}`}
                onContextMenu={(event) => {
                  event.preventDefault();
                  setMenu({ x: event.clientX, y: event.clientY, path });
                }}
                onMouseDown={(event) => {
                  if (event.button !== 1) return;
                  event.preventDefault();
                  s().closeReference(path);
                }}
              >
                <button
                  type="button"
                  role="tab"
                  aria-selected={active}
                  title={path}
                  className="min-w-0 flex-1 truncate px-2 text-left text-mf-small"
                  onClick={() => s().setReferencePath(path)}
                >
                  {title}
                </button>
                <button
                  type="button"
                  aria-label={`${title} 탭 닫기`}
                  title="탭 닫기 (가운데 단추로도)"
                  className="mr-1 shrink-0 rounded px-1 text-mf-muted hover:text-mf-text"
                  onClick={() => s().closeReference(path)}
                >
                  ×
                </button>
              </div>
            );
          })}
        </div>
        <button
          type="button"
          aria-label="참조 탭 더하기"
          title="참조로 열 노트 찾기. 탐색기 오른쪽 클릭 메뉴, 빠른 열기에서 Ctrl+Enter로도 열 수 있습니다"
          className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md border border-mf-border bg-mf-bg hover:bg-mf-code"
          onClick={() => s().setQuickOpen(true, true)}
        >
          +
        </button>
        <button
          type="button"
          aria-label={beside ? '참조 창을 본문 위에 두기' : '참조 창을 본문 옆에 두기'}
          title={beside ? '참조 창을 본문 위에 두기' : '참조 창을 본문 옆에 두기'}
          className={squareButton}
          onClick={onToggleLayout}
        >
          <svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
            <rect x="1.5" y="2.5" width="13" height="11" rx="2" />
            {beside ? <path d="M1.5 8h13" /> : <path d="M8 2.5v11" />}
          </svg>
        </button>
        <button
          type="button"
          aria-label="본문에서 열기"
          title={canOpen ? '이 노트를 본문에서 열어 고치기 (참조 탭은 그대로)' : '본문에 열려 있는 노트입니다'}
          disabled={!canOpen}
          className={squareButton}
          onClick={() => {
            if (shown !== null) void openNote(shown);
          }}
        >
          <PencilIcon />
        </button>
        <button
          type="button"
          title="고른 글을 편집 중인 문서에 출처와 함께 인용 (Ctrl+Shift+E)"
          className={smallButton}
          onClick={() => quote.current()}
        >
          인용
        </button>
        <button
          type="button"
          title="이 노트를 출처로 새 노트 만들기 (D-120)"
          disabled={shown === null}
          className={smallButton}
          onClick={() => startNewNote(shown)}
        >
          새 노트
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto" data-mf-reference-body="">
        <div ref={host} className="mf-editor-host" style={message !== null ? { height: 'auto' } : undefined} />
        {message !== null && <p className="p-6 text-center text-mf-muted">{message}</p>}
      </div>
      {menu !== null && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            { label: '본문에서 열기 (고치기)', run: () => void openNote(menu.path) },
            { label: '탭 닫기', run: () => s().closeReference(menu.path) },
          ]}
        />
      )}
    </aside>
  );
}
