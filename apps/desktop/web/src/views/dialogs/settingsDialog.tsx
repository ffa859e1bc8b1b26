// The open vault's settings: where new notes and attachments go, the template folder,
// the trash and the note spaces. A vault that uses Obsidian's settings shows them
// read-only and can keep a copy of them in the vault's own settings file.

import { useEffect, useRef, useState } from 'react';
import { appStore, useAppStore } from '../../app/store';
import type { NewNoteLocation, SettingsView, TrashLocation, VaultSettings } from '../../app/types';
import {
  applyVaultSettings,
  attachmentFolderLabel,
  copySettingsToOwnFile,
  newNoteLocationLabel,
  trashLabel,
} from '../../app/vault';
import { primaryButtonClass, secondaryButtonClass, selectClass } from '../controls';
import { CloseOnEscape, DialogOverlay } from '../DialogOverlay';
import { NoteSpacesForm } from './settingsNoteSpaces';
import { FolderSelect, SettingsField, type FolderChoice } from './settingsFields';

export const SettingsTexts = {
  obsidian: '이 서재는 Obsidian 설정을 씁니다. 바꾸려면 Obsidian 설정에서 바꿔 주세요.',
  own: 'Obsidian이 없는 서재입니다. 여기서 바꿉니다.',
  noCopy: 'orvane 설정에 저장해 둔 값이 없습니다. Obsidian 설정(.obsidian)이 없어지면 orvane 기본값을 씁니다.',
  sameCopy: 'orvane 설정에도 같은 값이 저장되어 있습니다. Obsidian 설정이 없어지면 이 값을 씁니다.',
  otherCopy: 'orvane 설정에 저장해 둔 값이 지금 Obsidian 설정과 다릅니다. 다시 저장하면 지금 값으로 바꿉니다.',
  trashHint: '서재 휴지통은 동기화되어 다른 PC·폰에서도 되살릴 수 있습니다',
  cleanupHint: '어느 노트에서도 가리키지 않는 그림·파일을 골라 휴지통으로 보냅니다',
  failedPrefix: '저장하지 못했습니다: ',
} as const;

const NO_TEMPLATE: readonly FolderChoice[] = [{ value: '', label: '없음 (빈 노트만)' }];
const ATTACHMENT_PLACES: readonly FolderChoice[] = [
  { value: './', label: '노트와 같은 폴더' },
  { value: '/', label: '서재 맨 위' },
];

/** The copy's sentence of an Obsidian vault; the copy button shows unless the copy is the same. */
export function copyState(view: SettingsView): { text: string; offerCopy: boolean } {
  if (view.savedCopy === null) return { text: SettingsTexts.noCopy, offerCopy: true };
  if (JSON.stringify(view.savedCopy) === JSON.stringify(view.settings)) {
    return { text: SettingsTexts.sameCopy, offerCopy: false };
  }
  return { text: SettingsTexts.otherCopy, offerCopy: true };
}

function ObsidianSettings({ view, busy, onCopy }: { view: SettingsView; busy: boolean; onCopy: () => void }) {
  const { settings } = view;
  const copy = copyState(view);
  const rows: [string, string][] = [
    ['새 노트 위치', newNoteLocationLabel(settings.newNote)],
    ['서식 폴더', settings.templateFolder ?? '없음'],
    ['첨부 폴더', attachmentFolderLabel(settings.attachmentFolder)],
    ['휴지통', trashLabel(settings.trash)],
  ];
  return (
    <>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1">
        {rows.map(([term, value]) => (
          <div key={term} className="contents">
            <dt className="text-mf-muted">{term}</dt>
            <dd className="wrap-anywhere">{value}</dd>
          </div>
        ))}
      </dl>
      <div className="flex flex-col items-start gap-2 border-t border-mf-border pt-3 text-mf-small text-mf-muted">
        <p>{copy.text}</p>
        {copy.offerCopy && (
          <button type="button" className={secondaryButtonClass} disabled={busy} onClick={onCopy}>
            orvane 설정으로도 저장
          </button>
        )}
      </div>
    </>
  );
}

interface OwnSettingsProps {
  draft: VaultSettings;
  folders: readonly string[];
  onChange: (draft: VaultSettings) => void;
  /** The folder a "folder" location last had in this draft. */
  lastFolder: string | null;
}

function OwnSettings({ draft, folders, onChange, lastFolder }: OwnSettingsProps) {
  const chooseLocation = (kind: NewNoteLocation['kind']): void => {
    const newNote: NewNoteLocation =
      kind === 'folder' ? { kind, folder: lastFolder ?? folders[0] ?? '' } : { kind };
    onChange({ ...draft, newNote });
  };
  return (
    <>
      <SettingsField label="새 노트 위치">
        <select
          aria-label="새 노트 위치"
          className={`w-full ${selectClass}`}
          value={draft.newNote.kind}
          onChange={(event) => chooseLocation(event.target.value as NewNoteLocation['kind'])}
        >
          <option value="current">지금 노트의 폴더</option>
          <option value="root">서재 맨 위</option>
          <option value="folder">정한 폴더</option>
        </select>
        {draft.newNote.kind === 'folder' && (
          <FolderSelect
            label="새 노트 폴더"
            value={draft.newNote.folder}
            folders={folders}
            onChange={(folder) => onChange({ ...draft, newNote: { kind: 'folder', folder } })}
          />
        )}
      </SettingsField>
      <SettingsField label="서식 폴더">
        <FolderSelect
          label="서식 폴더"
          value={draft.templateFolder ?? ''}
          folders={folders}
          extra={NO_TEMPLATE}
          onChange={(value) => onChange({ ...draft, templateFolder: value === '' ? null : value })}
        />
      </SettingsField>
      <SettingsField label="첨부 폴더">
        <FolderSelect
          label="첨부 폴더"
          value={draft.attachmentFolder}
          folders={folders}
          extra={ATTACHMENT_PLACES}
          onChange={(attachmentFolder) => onChange({ ...draft, attachmentFolder })}
        />
      </SettingsField>
      <SettingsField label="휴지통">
        <select
          aria-label="휴지통"
          className={`w-full ${selectClass}`}
          value={draft.trash}
          onChange={(event) => onChange({ ...draft, trash: event.target.value as TrashLocation })}
        >
          <option value="vault">서재 휴지통 (.trash)</option>
          <option value="system">이 PC의 휴지통</option>
        </select>
        <p className="text-mf-small text-mf-muted">{SettingsTexts.trashHint}</p>
      </SettingsField>
    </>
  );
}

export interface VaultSettingsDialogProps {
  onClose: () => void;
}

export function VaultSettingsDialog({ onClose }: VaultSettingsDialogProps) {
  const view = useAppStore((s) => s.vaultSettings);
  const folders = useAppStore((s) => s.folders);
  const [draft, setDraft] = useState<VaultSettings | null>(view?.settings ?? null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const lastFolder = useRef<string | null>(null);
  useEffect(() => {
    setDraft(view?.settings ?? null);
    lastFolder.current = view?.settings.newNote.kind === 'folder' ? view.settings.newNote.folder : null;
  }, [view]);

  // Without settings nothing is shown, but Escape still closes.
  if (view === null || draft === null) return <CloseOnEscape onClose={onClose} />;
  const obsidian = view.source === 'obsidian';

  const change = (next: VaultSettings): void => {
    if (next.newNote.kind === 'folder') lastFolder.current = next.newNote.folder;
    setDraft(next);
  };
  const save = async (): Promise<void> => {
    setBusy(true);
    const result = await applyVaultSettings(draft);
    setBusy(false);
    if (result.ok) onClose();
    else setError(result.message);
  };
  const copy = async (): Promise<void> => {
    setBusy(true);
    const result = await copySettingsToOwnFile();
    setBusy(false);
    if (!result.ok) setError(result.message);
  };
  const findUnlinked = (): void => {
    onClose();
    appStore.getState().setUnlinkedAttachmentsOpen(true);
  };

  return (
    <DialogOverlay
      label="서재 설정"
      className="absolute top-[10%] left-1/2 flex max-h-[85vh] w-[min(30rem,calc(100vw-2rem))] -translate-x-1/2 flex-col gap-3 overflow-y-auto rounded-lg border border-mf-border bg-mf-bg p-4 text-mf-ui shadow-xl break-keep"
      onClose={onClose}
    >
      <div>
        <h2 className="font-medium">서재 설정</h2>
        <p className="text-mf-small text-mf-muted">{obsidian ? SettingsTexts.obsidian : SettingsTexts.own}</p>
      </div>
      {obsidian ? (
        <ObsidianSettings view={view} busy={busy} onCopy={() => void copy()} />
      ) : (
        <OwnSettings draft={draft} folders={folders} onChange={change} lastFolder={lastFolder.current} />
      )}
      <SettingsField label="첨부 정리">
        <div>
          <button type="button" className={secondaryButtonClass} onClick={findUnlinked}>
            링크 안 된 첨부 찾기…
          </button>
        </div>
        <p className="text-mf-small text-mf-muted">{SettingsTexts.cleanupHint}</p>
      </SettingsField>
      <NoteSpacesForm onError={setError} />
      {error !== null && (
        <p role="alert" className="text-mf-small">
          {SettingsTexts.failedPrefix + error}
        </p>
      )}
      <div className="flex justify-end gap-2 text-mf-small">
        {obsidian ? (
          <button type="button" className={secondaryButtonClass} onClick={onClose}>
            닫기
          </button>
        ) : (
          <>
            <button type="button" className={secondaryButtonClass} onClick={onClose}>
              취소
            </button>
            <button type="button" className={primaryButtonClass} disabled={busy} onClick={() => void save()}>
              저장
            </button>
          </>
        )}
      </div>
    </DialogOverlay>
  );
}
