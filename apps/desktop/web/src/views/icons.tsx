// Line-drawing icons on a 24 × 24 grid, drawn in the current text colour at the size
// of the text beside them.

import type { ReactNode } from 'react';

export interface IconProps {
  className?: string | undefined;
}

interface LineIconProps extends IconProps {
  children: ReactNode;
  /** Pixels or a CSS length; the text size beside it by default. */
  size?: number | string;
  stroke?: number;
}

export function LineIcon({ className = '', children, size = '1.1em', stroke = 1.75 }: LineIconProps) {
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      strokeWidth={stroke}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={`shrink-0 ${className}`.trim()}
    >
      {children}
    </svg>
  );
}

const page = 'M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z';
const fold = 'M14 3v5h5';

export function NoteIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <path d={page} />
      <path d={fold} />
      <path d="M9 13h6M9 17h6" />
    </LineIcon>
  );
}

export function FileIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <path d={page} />
      <path d={fold} />
    </LineIcon>
  );
}

export function FolderIcon({ className, open = false }: IconProps & { open?: boolean }) {
  return (
    <LineIcon className={className}>
      {open ? (
        <path d="M4 19V6a1 1 0 0 1 1-1h4.5l2 2H18a1 1 0 0 1 1 1v2M4 19h13.2a1 1 0 0 0 .97-.76l1.8-7A1 1 0 0 0 19 10H7.8a1 1 0 0 0-.97.76z" />
      ) : (
        <path d="M4 6a1 1 0 0 1 1-1h4.5l2 2H19a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1z" />
      )}
    </LineIcon>
  );
}

export function ChevronIcon({ className = '', open = false }: IconProps & { open?: boolean }) {
  return (
    <LineIcon className={`transition-transform ${open ? 'rotate-90' : ''} ${className}`}>
      <path d="M9 6l6 6-6 6" />
    </LineIcon>
  );
}

export function ReturnArrowIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <path d="M9 5L5 9l4 4" />
      <path d="M5 9h9.5a4.5 4.5 0 0 1 0 9H10" />
    </LineIcon>
  );
}

export function SearchIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <circle cx="11" cy="11" r="6" />
      <path d="M20 20l-4.35-4.35" />
    </LineIcon>
  );
}

export function NewNoteIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <path d="M19 11V8l-5-5H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h5" />
      <path d={fold} />
      <path d="M18 15v6M15 18h6" />
    </LineIcon>
  );
}

export function NewFolderIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <path d="M4 6a1 1 0 0 1 1-1h4.5l2 2H19a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1z" />
      <path d="M12 10v6M9 13h6" />
    </LineIcon>
  );
}

export function LocateIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <circle cx="12" cy="12" r="6" />
      <circle cx="12" cy="12" r="1" fill="currentColor" />
      <path d="M12 2v3M12 19v3M2 12h3M19 12h3" />
    </LineIcon>
  );
}

export function SettingsIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <circle cx="12" cy="12" r="6.5" />
      <circle cx="12" cy="12" r="2.5" />
      <path d="M18.50 12.00L21.00 12.00M16.60 16.60L18.36 18.36M12.00 18.50L12.00 21.00M7.40 16.60L5.64 18.36M5.50 12.00L3.00 12.00M7.40 7.40L5.64 5.64M12.00 5.50L12.00 3.00M16.60 7.40L18.36 5.64" />
    </LineIcon>
  );
}

export function CollapseAllIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <path d="M4 4h16M4 20h16" />
      <path d="M9 10l3 3 3-3" />
      <path d="M4 12h2M18 12h2" />
    </LineIcon>
  );
}

export function SortIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <path d="M4 7h16M4 12h11M4 17h6" />
    </LineIcon>
  );
}

export function StarIcon({ className, filled = false }: IconProps & { filled?: boolean }) {
  return (
    <LineIcon className={className}>
      <path
        d="M12 3.5l2.6 5.3 5.9.86-4.25 4.14 1 5.85L12 16.9l-5.25 2.75 1-5.85L3.5 9.66l5.9-.86z"
        fill={filled ? 'currentColor' : 'none'}
      />
    </LineIcon>
  );
}
