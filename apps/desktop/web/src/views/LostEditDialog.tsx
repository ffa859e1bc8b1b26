// The text this computer last saved, with the lines the current version lacks
// marked, to copy back into the note by hand. It changes nothing itself.

import { useMemo, useState } from 'react';
import type { LostEdit } from '../app/types';
import { DialogOverlay, MarkedLines } from './DialogOverlay';

export function missingText(lost: LostEdit): string {
  const lines = lost.text.split('\n');
  return lost.missing.map((index) => lines[index] ?? '').join('\n');
}

const buttonClass = 'rounded border border-mf-border px-2 py-0.5 hover:bg-mf-code';

export function LostEditDialog({ lost, onClose }: { lost: LostEdit; onClose: () => void }) {
  const [copied, setCopied] = useState<'missing' | 'all' | null>(null);
  const lines = useMemo(() => lost.text.split('\n'), [lost.text]);
  const missing = useMemo(() => new Set(lost.missing), [lost.missing]);
  const savedAt = new Date(lost.savedMs).toLocaleString('ko-KR');

  const copy = async (which: 'missing' | 'all'): Promise<void> => {
    try {
      await navigator.clipboard.writeText(which === 'missing' ? missingText(lost) : lost.text);
      setCopied(which);
    } catch {
      setCopied(null);
    }
  };

  return (
    <DialogOverlay
      label="이 PC에서 저장했던 판"
      className="absolute top-[10vh] left-1/2 flex max-h-[75vh] w-[min(44rem,calc(100vw-2rem))] -translate-x-1/2 flex-col rounded-lg border border-mf-border bg-mf-bg text-mf-ui text-mf-text shadow-xl"
      onClose={onClose}
    >
      <div className="border-b border-mf-border px-4 py-3">
        <div className="font-medium">이 PC에서 저장했던 판 ({savedAt})</div>
        <div className="text-mf-small text-mf-muted">
          {lost.missing.length > 0
            ? `강조한 ${lost.missing.length.toLocaleString('ko-KR')}줄이 지금 판에 없습니다. 필요한 줄을 복사해 노트에 붙여 넣으세요.`
            : '이 PC에서 지운 줄이 지금 판에 다시 들어 있습니다. 비교해서 필요하면 고치세요.'}
        </div>
      </div>
      <MarkedLines
        lines={lines}
        marked={(index) => missing.has(index)}
        className="min-h-0 flex-1 overflow-y-auto px-4 py-3 font-[family-name:var(--mf-font-ui)] leading-relaxed"
      />
      <div className="flex items-center gap-2 border-t border-mf-border px-4 py-2 text-mf-small">
        <span className="text-mf-muted">{copied !== null ? '복사했습니다.' : ''}</span>
        <span className="ml-auto flex gap-2">
          {lost.missing.length > 0 && (
            <button type="button" className={buttonClass} onClick={() => void copy('missing')}>
              빠진 줄 복사
            </button>
          )}
          <button type="button" className={buttonClass} onClick={() => void copy('all')}>
            전체 복사
          </button>
          <button type="button" className={buttonClass} onClick={onClose}>
            닫기
          </button>
        </span>
      </div>
    </DialogOverlay>
  );
}
