// The line drawings of the tool row above the open note.

import type { EditorMode } from '../../app/preferences';
import { LineIcon } from '../icons';

const STROKE = 1.8;

export function ModeIcon({ mode }: { mode: EditorMode }) {
  return (
    <LineIcon size="18px" stroke={STROKE}>
      {mode === 'reading' && (
        <>
          <path d="M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z" />
          <circle cx="12" cy="12" r="2.8" />
        </>
      )}
      {mode === 'editing' && (
        <>
          <path d="M4 20l1-4.5L15.5 5a2.1 2.1 0 0 1 3 3L8 18.5z" />
          <path d="M13.5 7l3 3" />
        </>
      )}
      {mode === 'plain' && (
        <>
          <path d="M8 7l-5 5 5 5" />
          <path d="M16 7l5 5-5 5" />
          <path d="M13.5 5l-3 14" />
        </>
      )}
    </LineIcon>
  );
}

export type ToolbarIconKind = 'focus' | 'split' | 'print' | 'history' | 'settings';

export function ToolbarIcon({ kind }: { kind: ToolbarIconKind }) {
  return (
    <LineIcon size="17px" stroke={STROKE}>
      {kind === 'focus' && (
        <>
          <path d="M4 8.5V5a1 1 0 0 1 1-1h3.5M15.5 4H19a1 1 0 0 1 1 1v3.5M20 15.5V19a1 1 0 0 1-1 1h-3.5M8.5 20H5a1 1 0 0 1-1-1v-3.5" />
          <path d="M12 9v6M9 12h6" />
        </>
      )}
      {kind === 'split' && (
        <>
          <rect x="3" y="4.5" width="18" height="15" rx="2.5" />
          <path d="M12 4.5v15" />
        </>
      )}
      {kind === 'print' && (
        <>
          <path d="M7 9V3.5h10V9" />
          <path d="M7 17H5a2 2 0 0 1-2-2v-4a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v4a2 2 0 0 1-2 2h-2" />
          <path d="M7 13.5h10v7H7z" />
        </>
      )}
      {kind === 'history' && (
        <>
          <path d="M3.5 12a8.5 8.5 0 1 0 2.5-6" />
          <path d="M3.5 4v4h4" />
          <path d="M12 7.5V12l3 2" />
        </>
      )}
      {kind === 'settings' && (
        <>
          <path d="M3.5 8h3.2M11.3 8h9.2M3.5 16h9.2M17.3 16h3.2" />
          <circle cx="9" cy="8" r="2.3" />
          <circle cx="15" cy="16" r="2.3" />
        </>
      )}
    </LineIcon>
  );
}
