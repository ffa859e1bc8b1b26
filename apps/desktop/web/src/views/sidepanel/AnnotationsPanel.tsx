// The side panel's annotations tab: the open note's open annotations, each a jump to
// its passage with a button to resolve it, and the resolved and applied ones behind
// a button. Quotes, suggestions and comments come from other devices: shown as text.

import { useState, type ReactNode } from 'react';
import { focusAnnotation, setAnnotationResolved } from '../../app/annotations';
import { textOf } from '../../app/bridge';
import { appStore, useAppStore } from '../../app/store';
import type { Annotation } from '../../app/types';
import { LineIcon } from '../icons';

export const NO_OPEN_ANNOTATIONS = '열린 첨삭이 없습니다. 폰에서 읽다가 글을 길게 눌러 고르면 남길 수 있습니다.';
export const CHANGE_FAILED_PREFIX = '첨삭을 바꾸지 못했습니다: ';
export const ORPHANED_TITLE = '본문이 바뀌어 고른 글을 찾지 못했습니다. 엉뚱한 곳에 붙이지 않습니다';

export const AnnotationKindLabels: Readonly<Record<Annotation['kind'], string>> = {
  comment: '의견',
  suggestion: '수정 제안',
  question: '질문',
};

const kindDrawings: Readonly<Record<Annotation['kind'], ReactNode>> = {
  comment: <path d="M5 4.5h14a1.5 1.5 0 0 1 1.5 1.5v9a1.5 1.5 0 0 1-1.5 1.5h-8.5L5 20.5v-4H5A1.5 1.5 0 0 1 3.5 15V6A1.5 1.5 0 0 1 5 4.5z" />,
  suggestion: (
    <>
      <path d="M4 20.5h16" />
      <path d="M14.5 4.5l3 3L9 16H6v-3z" />
    </>
  ),
  question: (
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .8-1 1.5v.5" />
      <circle cx="12" cy="16.8" r="0.6" fill="currentColor" />
    </>
  ),
};

export function AnnotationKindIcon({ kind }: { kind: Annotation['kind'] }) {
  return <LineIcon size={15}>{kindDrawings[kind]}</LineIcon>;
}

function shortDate(ms: number): string {
  return new Date(ms).toLocaleDateString(undefined, { dateStyle: 'short' });
}

export function AnnotationItem({ a, active }: { a: Annotation; active: boolean }) {
  const [changing, setChanging] = useState(false);
  const jumpable = a.state === 'open' && a.from !== null;
  const change = async (): Promise<void> => {
    setChanging(true);
    try {
      await setAnnotationResolved(a.id, a.heads, a.state === 'open');
    } catch (error) {
      appStore.getState().setProblem({ kind: 'notice', message: CHANGE_FAILED_PREFIX + textOf(error) });
    } finally {
      setChanging(false);
    }
  };
  return (
    <li data-mf-annotation-item={a.id} className={`rounded-md px-2 py-1.5 ${active ? 'bg-mf-selection' : ''}`}>
      <button
        type="button"
        disabled={!jumpable}
        className={`flex w-full flex-col gap-1 text-left ${jumpable ? 'hover:opacity-80' : 'cursor-default'}`}
        onClick={() => void focusAnnotation(a.id)}
      >
        <span className="flex flex-wrap items-center gap-1 text-mf-small text-mf-muted">
          <AnnotationKindIcon kind={a.kind} />
          <span>{AnnotationKindLabels[a.kind]}</span>
          <span>· {shortDate(a.createdMs)}</span>
          {a.device === 'mobile' && <span>· 폰</span>}
          {a.orphaned && (
            <span className="text-mf-accent" title={ORPHANED_TITLE}>
              · 위치를 잃음
            </span>
          )}
          {a.state === 'applied' && <span>· 반영됨</span>}
        </span>
        <span className="line-clamp-3 border-l-2 border-mf-border pl-2 text-mf-small whitespace-pre-wrap text-mf-muted">
          {a.quote}
        </span>
        {a.suggestion !== null && <span className="whitespace-pre-wrap">→ {a.suggestion}</span>}
        {a.comment !== '' && <span className="whitespace-pre-wrap">{a.comment}</span>}
      </button>
      {a.state !== 'applied' && (
        <button
          type="button"
          disabled={changing}
          className="mt-1 rounded border border-mf-border px-2 py-0.5 text-mf-small enabled:hover:bg-mf-code disabled:opacity-40"
          onClick={() => void change()}
        >
          {a.state === 'open' ? '해결' : '다시 열기'}
        </button>
      )}
    </li>
  );
}

export function AnnotationsPanel() {
  const annotations = useAppStore((s) => s.annotations);
  const activeId = useAppStore((s) => s.activeAnnotation);
  const [showHidden, setShowHidden] = useState(false);
  const open = annotations.filter((a) => a.state === 'open');
  const hidden = annotations.filter((a) => a.state !== 'open');
  return (
    <div data-mf-annotations-panel="" className="flex flex-col gap-2 py-2">
      {open.length === 0 ? (
        <p className="text-mf-muted">{NO_OPEN_ANNOTATIONS}</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {open.map((a) => (
            <AnnotationItem key={a.id} a={a} active={a.id === activeId} />
          ))}
        </ul>
      )}
      {hidden.length > 0 && (
        <button type="button" className="self-start text-mf-accent hover:underline" onClick={() => setShowHidden(!showHidden)}>
          {showHidden ? '해결한 것 숨기기' : `해결한 것 ${hidden.length.toLocaleString('ko-KR')}개 보기`}
        </button>
      )}
      {showHidden && hidden.length > 0 && (
        <ul className="flex flex-col gap-1 opacity-70">
          {hidden.map((a) => (
            <AnnotationItem key={a.id} a={a} active={false} />
          ))}
        </ul>
      )}
    </div>
  );
}
