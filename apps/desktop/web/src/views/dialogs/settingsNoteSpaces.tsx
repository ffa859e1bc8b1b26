// The note spaces of the vault (slip box, inbox, quick memo), saved on their own and
// also in a vault whose other settings come from Obsidian.

import { useEffect, useState } from 'react';
import { useAppStore } from '../../app/store';
import type { NoteSpaces } from '../../app/types';
import { applyNoteSpaces } from '../../app/vault';
import { primaryButtonClass } from '../controls';
import { FolderSelect, SettingsField, type FolderChoice } from './settingsFields';

const NO_SPACES: NoteSpaces = { slipBoxFolder: null, inboxFolder: null, quickMemoFolder: null };
const UNSET: readonly FolderChoice[] = [{ value: '', label: '정하지 않음' }];
const SPACE_FIELDS: readonly { key: keyof NoteSpaces; label: string }[] = [
  { key: 'slipBoxFolder', label: 'Slip Box 폴더' },
  { key: 'inboxFolder', label: 'Inbox 폴더' },
  { key: 'quickMemoFolder', label: '수첩 폴더' },
];

export function spacesDiffer(a: NoteSpaces, b: NoteSpaces): boolean {
  return SPACE_FIELDS.some(({ key }) => a[key] !== b[key]);
}

export interface NoteSpacesFormProps {
  /** Shows a failed save's message in the dialog's error line. */
  onError: (message: string) => void;
}

export function NoteSpacesForm({ onError }: NoteSpacesFormProps) {
  const stored = useAppStore((s) => s.vaultSettings?.spaces ?? NO_SPACES);
  const folders = useAppStore((s) => s.folders);
  const [draft, setDraft] = useState<NoteSpaces>(stored);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  useEffect(() => setDraft(stored), [stored]);

  const choose = (key: keyof NoteSpaces, value: string): void => {
    setDraft((current) => ({ ...current, [key]: value === '' ? null : value }));
    setSaved(false);
  };
  const save = async (): Promise<void> => {
    setSaving(true);
    const result = await applyNoteSpaces(draft);
    setSaving(false);
    if (result.ok) setSaved(true);
    else onError(result.message);
  };
  const changed = spacesDiffer(draft, stored);

  return (
    <div className="flex flex-col gap-2 border-t border-mf-border pt-3">
      <div>
        <h3 className="font-medium">수첩, 자료와 생각</h3>
        <p className="text-mf-small text-mf-muted">
          Slip Box·Inbox 폴더(와 그 아래)는 생각, 수첩 폴더는 수첩, 나머지는 자료로 봅니다. 파일과 폴더는 옮기지
          않습니다. 이 서재의 orvane 설정(.mirefolio)에 저장되어 다른 PC와 폰도 같은 값을 씁니다.
        </p>
      </div>
      {SPACE_FIELDS.map(({ key, label }) => (
        <SettingsField key={key} label={label}>
          <FolderSelect
            label={label}
            value={draft[key] ?? ''}
            folders={folders}
            extra={UNSET}
            onChange={(value) => choose(key, value)}
          />
          {key === 'quickMemoFolder' && (
            <p className="text-mf-small text-mf-muted">
              폰의 수첩입니다. 폰은 이 폴더에 새 메모를 만들고 이 폴더 바로 아래의 노트만 고칠 수 있습니다. 정하지
              않으면 폰에서 수첩을 쓸 수 없습니다
            </p>
          )}
        </SettingsField>
      ))}
      <div className="flex items-center justify-end gap-2 text-mf-small">
        {saved && !changed && <span className="text-mf-muted">저장했습니다</span>}
        <button type="button" className={primaryButtonClass} disabled={saving || !changed} onClick={() => void save()}>
          수첩·자료·생각 구분 저장
        </button>
      </div>
    </div>
  );
}
