// The tool row's button of the annotations tab: the number of open annotations, shown
// only for a note that has annotations at all.

import { useAppStore } from '../../app/store';
import { LineIcon } from '../icons';
import { toggleSidePanelTab } from './toggles';

export function SpeechBubbleIcon() {
  return (
    <LineIcon size={17}>
      <path d="M5 4.5h14a1.5 1.5 0 0 1 1.5 1.5v9a1.5 1.5 0 0 1-1.5 1.5h-8l-4.5 3.5V16.5H5A1.5 1.5 0 0 1 3.5 15V6A1.5 1.5 0 0 1 5 4.5z" />
      <path d="M7.5 9h9M7.5 12.5h6" />
    </LineIcon>
  );
}

export function AnnotationToggle() {
  const annotations = useAppStore((s) => s.annotations);
  const pressed = useAppStore((s) => s.sidePanelOpen && s.sidePanelTab === 'annotations');
  if (annotations.length === 0) return null;
  const n = annotations.filter((a) => a.state === 'open').length.toLocaleString('ko-KR');
  const colour = pressed ? 'bg-mf-selection text-mf-text' : `${n !== '0' ? 'text-mf-text' : 'text-mf-muted'} hover:bg-mf-code`;
  return (
    <button
      type="button"
      className={`flex h-8 min-w-8 items-center justify-center gap-1 rounded px-1.5 text-sm ${colour}`}
      aria-label="첨삭 패널 토글"
      aria-pressed={pressed}
      title={`열린 첨삭 ${n}개`}
      onClick={() => toggleSidePanelTab('annotations')}
    >
      <SpeechBubbleIcon />
      <span className="tabular-nums">{n}</span>
    </button>
  );
}
