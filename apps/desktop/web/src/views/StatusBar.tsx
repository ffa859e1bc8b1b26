// The status bar along the bottom of every window, and the conflict banner above
// the editor. Both only read the store and call the actions that resolve a problem.

import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  closeWithoutSaving,
  dismissLostEditAction,
  overwriteWithMineAction,
  reloadFromDiskAction,
} from '../app/external';
import { inboxCount } from '../app/paths';
import { useAppStore, type Problem, type SaveState, type TextCounts, type TextStats } from '../app/store';
import type { ReadOnlyReason } from '../app/types';
import { closeVaultAction, copyEditorText } from '../app/vault';
import { LostEditDialog } from './LostEditDialog';

export const SaveStateLabels: Readonly<Record<SaveState, string>> = {
  idle: '',
  editing: '편집 중',
  saving: '저장 중…',
  saved: '저장됨',
};

export const ReadOnlyReasonLabels: Readonly<Record<ReadOnlyReason, string>> = {
  utf16: 'UTF-16 파일',
  notUtf8: 'UTF-8이 아닌 파일',
  containsNul: '텍스트가 아닌 내용이 있는 파일',
  readOnlyAttribute: '읽기 전용 속성',
  storageCannotModify: '이 기기에서는 수정하지 않음',
};

export function formatCount(value: number): string {
  return value.toLocaleString('ko-KR');
}

export function StatusButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="rounded border border-mf-border px-2 py-0.5 hover:bg-mf-code" onClick={onClick}>
      {children}
    </button>
  );
}

function LostEditNotice({ problem }: { problem: Extract<Problem, { kind: 'lostEdit' }> }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <span>
        <strong>이 PC에서 저장한 내용이 다른 곳의 판에 빠져 있습니다</strong>
        {' (같은 노트를 두 곳에서 따로 고친 것 같습니다).'}
        {problem.stale
          ? ' 지금 화면은 이 PC 판이고, 파일은 다른 판으로 바뀌었습니다.'
          : ' 지금 화면은 다른 곳의 판입니다.'}
        {' 이 PC 판은 보관본에 있습니다.'}
      </span>
      <StatusButton onClick={() => setOpen(true)}>이 PC 판 보기</StatusButton>
      {problem.stale ? (
        <StatusButton onClick={() => void reloadFromDiskAction()}>다른 판 다시 읽기</StatusButton>
      ) : (
        <StatusButton onClick={() => void dismissLostEditAction()}>닫기</StatusButton>
      )}
      {open && <LostEditDialog lost={problem.lost} onClose={() => setOpen(false)} />}
    </>
  );
}

function VaultMissingNotice() {
  const [copied, setCopied] = useState<boolean | null>(null);
  return (
    <>
      <span>
        <strong>서재 폴더를 찾을 수 없어 이 글을 저장하지 못했습니다.</strong>
        {' 글을 복사해 다른 곳에 붙여 두세요.'}
        {copied === true && ' 복사했습니다.'}
        {copied === false && ' 복사하지 못했습니다. Ctrl+A, Ctrl+C로 복사해 주세요.'}
      </span>
      <StatusButton onClick={() => void copyEditorText().then(setCopied)}>글 전체 복사</StatusButton>
      <StatusButton onClick={() => void closeVaultAction()}>첫 화면으로 (내 편집은 보관본에)</StatusButton>
    </>
  );
}

export function ProblemText({ problem }: { problem: Problem }) {
  switch (problem.kind) {
    case 'conflict':
      return <span>저장하지 않았습니다. 글 위의 안내를 보세요.</span>;
    case 'external':
      return (
        <>
          <span>다른 곳에서 파일이 바뀌었습니다 (다른 프로그램 또는 다른 PC).</span>
          <StatusButton onClick={() => void reloadFromDiskAction()}>다시 읽기</StatusButton>
        </>
      );
    case 'lostEdit':
      return <LostEditNotice problem={problem} />;
    case 'vaultMissing':
      return <VaultMissingNotice />;
    case 'locked':
      return (
        <span>
          다른 프로그램이 파일을 사용 중입니다 (Drive 업로드 등). 원본은 그대로이고, 잠시 후 다시 저장합니다.
        </span>
      );
    case 'replaceIncomplete':
      return (
        <span>
          {'저장 중 문제가 생겨 원래 파일이 없습니다. 새 내용은 임시 파일 '}
          <code className="font-[family-name:var(--mf-font-code)]">{problem.temp}</code>
          {'에 있습니다. 원래 이름으로 바꿔 복구하세요.'}
        </span>
      );
    case 'failed':
    case 'notice':
      return <span>{problem.message}</span>;
  }
}

function countsText(counts: TextCounts): string {
  return `${formatCount(counts.chars)}자 · ${formatCount(counts.words)}단어`;
}

export function TextStatsLabel({ stats }: { stats: TextStats }) {
  const { doc, selection } = stats;
  return (
    <span
      title={`공백 포함 ${formatCount(doc.chars)}자 · 공백 제외 ${formatCount(doc.charsNoSpace)}자 · ${formatCount(doc.words)}단어 (Frontmatter 제외)`}
    >
      {selection !== null && `선택 ${countsText(selection)} / `}
      {countsText(doc)}
    </span>
  );
}

export function StatusBar() {
  const doc = useAppStore((s) => s.doc);
  const saveState = useAppStore((s) => s.saveState);
  const problem = useAppStore((s) => s.problem);
  const closeBlocked = useAppStore((s) => s.closeBlocked);
  const orphaned = useAppStore((s) => s.orphaned);
  const textStats = useAppStore((s) => s.textStats);
  const files = useAppStore((s) => s.files);
  const spaces = useAppStore((s) => s.vaultSettings?.spaces ?? null);

  const alerting = (problem !== null && problem.kind !== 'notice') || closeBlocked;
  // Every path's key is made to count: not on every change of the save state.
  const inbox = useMemo(() => inboxCount(files, spaces), [files, spaces]);
  const label = SaveStateLabels[saveState];
  return (
    <footer
      data-mf-status-bar=""
      data-mf-alerting={alerting ? '' : undefined}
      className={`flex min-h-7 shrink-0 flex-wrap items-center gap-x-3 gap-y-1 border-t px-3 py-1 text-mf-small ${
        alerting ? 'border-mf-accent text-mf-text' : 'border-mf-border text-mf-muted'
      }`}
    >
      {doc !== null && <span className="min-w-0 truncate">{doc.path}</span>}
      {doc?.readOnly != null && <span>읽기 전용 · {ReadOnlyReasonLabels[doc.readOnly]}</span>}
      {problem === null && label !== '' && <span data-mf-save-state={saveState}>{label}</span>}
      {problem !== null && <ProblemText key={problem.kind} problem={problem} />}
      {closeBlocked && (
        <>
          <span>저장하지 못해 창을 닫지 않았습니다.</span>
          <StatusButton onClick={() => void closeWithoutSaving()}>저장하지 않고 닫기</StatusButton>
        </>
      )}
      {orphaned.length > 0 && (
        <span title={orphaned.join('\n')}>
          원래 파일 없이 남은 임시 파일 {formatCount(orphaned.length)}개 (교체 중 실패한 새 내용일 수 있음, 지우지 않음)
        </span>
      )}
      <span className="ml-auto flex gap-3 tabular-nums">
        {inbox !== null && inbox > 0 && (
          <span title="Inbox 폴더에 있는 노트 (정리하면 줄어듭니다)">Inbox {formatCount(inbox)}</span>
        )}
        {doc !== null && textStats !== null && <TextStatsLabel stats={textStats} />}
      </span>
    </footer>
  );
}

export const PULSE_MS = 900;

/** Above the editor, only for a conflict: the user must choose a version. */
export function ProblemBanner() {
  const problem = useAppStore((s) => s.problem);
  const [pulsing, setPulsing] = useState(false);
  const pulse = useRef<ReturnType<typeof setTimeout> | null>(null);

  // Each refused attempt pulses once; attempts within a pulse do not start it again.
  useEffect(() => {
    if (problem?.kind !== 'conflict' || !problem.blocked || pulse.current !== null) return;
    setPulsing(true);
    pulse.current = setTimeout(() => {
      pulse.current = null;
      setPulsing(false);
    }, PULSE_MS);
  }, [problem]);
  useEffect(
    () => () => {
      if (pulse.current !== null) clearTimeout(pulse.current);
      pulse.current = null;
    },
    [],
  );

  if (problem?.kind !== 'conflict') return null;
  return (
    <div
      role="alert"
      data-mf-problem-banner=""
      className={`flex w-full shrink-0 flex-wrap items-center gap-x-3 gap-y-1 bg-mf-selection px-4 py-2 text-mf-ui shadow-[inset_0_-2px_0_var(--mf-color-accent)] ${
        pulsing ? 'animate-pulse' : ''
      }`}
    >
      <span className="min-w-0 flex-1">
        <strong>{problem.deleted ? '다른 곳에서 이 노트가 지워졌습니다.' : '다른 곳에서 이 노트가 바뀌었습니다.'}</strong>
        {' 저장하지 않았고, 편집 중인 내용은 충돌 보관본에 있습니다. '}
        {problem.blocked ? <strong>오른쪽에서 하나를 골라야 다른 노트를 열 수 있습니다.</strong> : '오른쪽에서 하나를 고르세요.'}
      </span>
      <StatusButton onClick={() => void reloadFromDiskAction()}>
        {problem.deleted ? '닫기 (내 편집은 보관본에)' : '디스크 버전 다시 읽기'}
      </StatusButton>
      <StatusButton onClick={() => void overwriteWithMineAction()}>
        {problem.deleted ? '내 버전으로 다시 만들기' : '내 버전으로 저장'}
      </StatusButton>
    </div>
  );
}
