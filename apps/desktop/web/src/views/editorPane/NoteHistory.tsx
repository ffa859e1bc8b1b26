// The dialog "이전 판": the versions of the open note that this computer kept, one
// shown at a time with the lines the current text no longer has painted, to copy or
// to put back. Versions are note text and are shown as text.

import { useEffect, useMemo, useRef, useState } from 'react';
import { replaceTextAndSave } from '../../app/external';
import {
  ELSEWHERE_NOTE,
  HistoryKindTexts,
  RESTORE_FAILED,
  compareWithCurrent,
  comparisonSummary,
  copyVersionText,
  listNoteHistory,
  readVersion,
  versionSize,
} from '../../app/noteHistory';
import { useAppStore } from '../../app/store';
import type { HistoryEntry } from '../../app/types';
import { primaryButtonClass, secondaryButtonClass } from '../controls';
import { DialogOverlay, MarkedLines } from '../DialogOverlay';

export const HistoryTexts = {
  intro: '저장할 때 이 PC에 남겨 둔 판입니다. 이 PC에만 있고, 오래된 것은 자동으로 정리됩니다.',
  loading: '읽는 중…',
  empty: '남겨 둔 이전 판이 없습니다.',
  confirm: '이 판으로 되돌릴까요? 지금 판은 이전 판 목록에 남고, Ctrl+Z로도 되돌릴 수 있습니다.',
  conflict: '충돌을 먼저 해결해야 되돌릴 수 있습니다.',
  readOnly: '읽기 전용 문서라 되돌릴 수 없습니다.',
} as const;

function VersionOption({ entry, selected, onSelect }: { entry: HistoryEntry; selected: boolean; onSelect: () => void }) {
  const kind = HistoryKindTexts[entry.kind].label;
  return (
    <div role="option" aria-selected={selected}>
      <button
        type="button"
        className={`flex w-full flex-col items-start px-3 py-1.5 text-left ${selected ? 'bg-mf-selection text-mf-text' : 'hover:bg-mf-code'}`}
        onClick={onSelect}
      >
        <span>{new Date(entry.createdMs).toLocaleString('ko-KR')}</span>
        <span className="text-mf-muted">
          {`${kind} · ${versionSize(entry.len)}${entry.elsewhere ? ' · 예전 위치' : ''}`}
        </span>
      </button>
    </div>
  );
}

export interface NoteHistoryProps {
  onClose: () => void;
}

export function NoteHistory({ onClose }: NoteHistoryProps) {
  const readOnly = useAppStore((s) => s.doc !== null && s.doc.readOnly !== null);
  const conflict = useAppStore((s) => s.problem?.kind === 'conflict');
  const [versions, setVersions] = useState<HistoryEntry[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [text, setText] = useState<string | null>(null);
  const [current, setCurrent] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [restoring, setRestoring] = useState(false);
  // What answers may still land: the dialog is open and this version is the selected one.
  const live = useRef(true);
  const wanted = useRef<string | null>(null);

  const select = (id: string | null): void => {
    wanted.current = id;
    setSelected(id);
    setText(null);
    setConfirming(false);
    if (id === null) return;
    void readVersion(id).then((answer) => {
      if (!live.current || wanted.current !== id) return;
      if (answer.ok) setText(answer.text);
      else setMessage(answer.message);
    });
  };

  useEffect(() => {
    live.current = true;
    void listNoteHistory().then((answer) => {
      if (!live.current) return;
      if (!answer.ok) {
        setVersions([]);
        setMessage(answer.message);
        return;
      }
      setCurrent(answer.current);
      setVersions(answer.versions);
      select(answer.versions[0]?.id ?? null);
    });
    return () => {
      live.current = false;
    };
  }, []);

  const entry = versions?.find((version) => version.id === selected) ?? null;
  const comparison = useMemo(() => (text === null ? null : compareWithCurrent(text, current)), [text, current]);

  const restore = async (): Promise<void> => {
    if (text === null) return;
    setRestoring(true);
    const restored = await replaceTextAndSave(text);
    if (!live.current) return;
    setRestoring(false);
    if (restored) {
      onClose();
      return;
    }
    setConfirming(false);
    setMessage(RESTORE_FAILED);
  };
  const copy = async (): Promise<void> => {
    if (text === null) return;
    const said = await copyVersionText(text);
    if (live.current) setMessage(said);
  };

  const status = confirming
    ? HistoryTexts.confirm
    : (message ?? (conflict ? HistoryTexts.conflict : readOnly ? HistoryTexts.readOnly : ''));

  return (
    <DialogOverlay
      label="이전 판"
      className="absolute top-[8vh] left-1/2 flex h-[78vh] w-[min(60rem,calc(100vw-2rem))] -translate-x-1/2 flex-col rounded-xl border border-mf-border bg-mf-bg text-mf-ui shadow-2xl"
      onClose={onClose}
    >
      <div className="border-b border-mf-border px-4 py-3">
        <div className="font-medium">이전 판</div>
        <div className="text-mf-small text-mf-muted">{HistoryTexts.intro}</div>
      </div>
      <div className="flex min-h-0 flex-1">
        <div role="listbox" aria-label="이전 판 목록" className="w-56 shrink-0 overflow-y-auto border-r border-mf-border text-mf-small">
          {versions === null ? (
            <p className="px-3 py-2 text-mf-muted">{HistoryTexts.loading}</p>
          ) : versions.length === 0 ? (
            <p className="px-3 py-2 text-mf-muted">{HistoryTexts.empty}</p>
          ) : (
            versions.map((version) => (
              <VersionOption
                key={version.id}
                entry={version}
                selected={version.id === selected}
                onSelect={() => select(version.id)}
              />
            ))
          )}
        </div>
        <div className="flex min-w-0 flex-1 flex-col">
          {entry !== null && (
            <p data-mf-history-info="" className="border-b border-mf-border px-4 py-2 text-mf-small text-mf-muted">
              {`${HistoryKindTexts[entry.kind].description} ${entry.elsewhere ? ELSEWHERE_NOTE : ''}${comparison !== null ? comparisonSummary(comparison) : ''}`}
            </p>
          )}
          {comparison !== null && (
            <MarkedLines
              lines={comparison.lines}
              marked={(index) => comparison.marked[index] === true}
              className="min-h-0 flex-1 overflow-y-auto px-4 py-3 leading-relaxed select-text"
            />
          )}
        </div>
      </div>
      <div className="flex items-center gap-2 border-t border-mf-border px-4 py-2 text-mf-small">
        <span role="status" className="min-w-0 flex-1 text-mf-muted">
          {status}
        </span>
        {confirming ? (
          <>
            <button type="button" className={primaryButtonClass} disabled={restoring} onClick={() => void restore()}>
              되돌리기
            </button>
            <button type="button" className={secondaryButtonClass} disabled={restoring} onClick={() => setConfirming(false)}>
              취소
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className={secondaryButtonClass}
              disabled={comparison === null || comparison.same || readOnly || conflict}
              onClick={() => setConfirming(true)}
            >
              이 판으로 되돌리기…
            </button>
            <button type="button" className={secondaryButtonClass} disabled={text === null} onClick={() => void copy()}>
              전체 복사
            </button>
            <button type="button" className={secondaryButtonClass} onClick={onClose}>
              닫기
            </button>
          </>
        )}
      </div>
    </DialogOverlay>
  );
}
