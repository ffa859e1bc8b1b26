// The two building blocks of the settings forms: a labelled field, and a chooser of
// one of the vault's folders that keeps a value which is no folder (any more).

import type { ReactNode } from 'react';
import { selectClass } from '../controls';

export interface SettingsFieldProps {
  label: string;
  children: ReactNode;
}

export function SettingsField({ label, children }: SettingsFieldProps) {
  return (
    <div className="flex flex-col gap-1">
      <span>{label}</span>
      {children}
    </div>
  );
}

export interface FolderChoice {
  value: string;
  label: string;
}

/** The options of a folder chooser: the extra choices, the value when it is none of them, the folders. */
export function folderOptions(value: string, folders: readonly string[], extra: readonly FolderChoice[]): FolderChoice[] {
  const known = extra.some((choice) => choice.value === value) || folders.includes(value);
  return [
    ...extra,
    ...(known ? [] : [{ value, label: `${value} (없는 폴더)` }]),
    ...folders.map((folder) => ({ value: folder, label: folder })),
  ];
}

export interface FolderSelectProps {
  label: string;
  value: string;
  folders: readonly string[];
  extra?: readonly FolderChoice[];
  onChange: (value: string) => void;
}

export function FolderSelect({ label, value, folders, extra = [], onChange }: FolderSelectProps) {
  return (
    <select
      aria-label={label}
      className={`w-full ${selectClass}`}
      value={value}
      onChange={(event) => onChange(event.target.value)}
    >
      {folderOptions(value, folders, extra).map((choice) => (
        <option key={`${choice.value}\n${choice.label}`} value={choice.value}>
          {choice.label}
        </option>
      ))}
    </select>
  );
}
