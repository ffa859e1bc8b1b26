// The one dialog through which notes, folders, selections and attachments are made,
// renamed, moved and trashed: it collects a name and a destination, previews the
// link updates of renames and moves, and then runs the file action.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { textOf } from '../../app/bridge';
import { CoreApi } from '../../app/core';
import {
  createFolderAction,
  createNote,
  moveManyAction,
  previewAttachmentTrashAction,
  recentMoveFolders,
  rememberMoveFolder,
  renameFolderAction,
  renameNote,
  trashAttachmentAction,
  trashFolderAction,
  trashManyAction,
  trashNote,
  type ActionResult,
  type FileAction,
} from '../../app/fileActions';
import { openInReference } from '../../app/navigation';
import { baseName, noteTitle, parentPath } from '../../app/paths';
import { VaultPrefKeys, readStringListPref, vaultPrefKey, writeJsonPref } from '../../app/preferences';
import { useAppStore } from '../../app/store';
import type { LinkUpdatePreview, NoteTemplate } from '../../app/types';
import { primaryButtonClass, secondaryButtonClass, selectClass } from '../controls';
import { ModalFrame } from '../ModalFrame';
import {
  BLANK_TEMPLATE,
  FileActionTexts,
  RECENT_TEMPLATE_LIMIT,
  buildNoteContent,
  confirmDisabled,
  confirmLabel,
  fallbackTarget,
  folderChoices,
  folderOptionLabel,
  initialDestination,
  initialName,
  isDestinationKind,
  isLinkAwareKind,
  isManyKind,
  isMoveKind,
  isNameKind,
  manyLines,
  recentChoices,
  templateGroups,
  trashPlaceText,
  withRecentTemplate,
} from './fileActionModel';
import { FolderInfoNote, IncomingLinksNote, LinkUpdatePreviewView } from './LinkNotes';
import { useAsyncValue } from './useAsyncValue';

export const TEMPLATES_FAILED = '사용자 템플릿을 불러오지 못했습니다.';
const DELETE_VERB = '지워도';
const NO_TEMPLATES: NoteTemplate[] = [];

export interface FileActionDialogProps {
  action: FileAction;
  onClose: () => void;
}

function previewFor(action: FileAction, name: string, destination: string): Promise<LinkUpdatePreview> | null {
  switch (action.kind) {
    case 'moveMany':
      return CoreApi.previewManyLinkUpdates(action.paths, destination);
    case 'rename':
      return CoreApi.previewDocumentLinkUpdates(action.path, parentPath(action.path), name);
    case 'move':
      return CoreApi.previewDocumentLinkUpdates(action.path, destination, noteTitle(action.path));
    case 'renameFolder':
      return CoreApi.previewFolderLinkUpdates(action.path, parentPath(action.path), name);
    case 'moveFolder':
      return CoreApi.previewFolderLinkUpdates(action.path, destination, baseName(action.path));
    default:
      return null;
  }
}

async function linkTargetOf(source: string): Promise<string> {
  try {
    return await CoreApi.wikilinkTarget(source);
  } catch {
    return fallbackTarget(source);
  }
}

const Line = ({ text, title, muted = true }: { text: string; title: string; muted?: boolean }) => (
  <p className={`truncate ${muted ? 'text-mf-muted' : ''}`} title={title}>
    {text}
  </p>
);

function Caption({ text, children }: { text: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1">
      <span className="text-mf-muted">{text}</span>
      {children}
    </label>
  );
}

/** How many notes link to an attachment about to be trashed. */
function AttachmentTrashNote({ path }: { path: string }) {
  const count = useAsyncValue(() => previewAttachmentTrashAction(path), path);
  if (count === null) return <p className="text-mf-muted">이 파일을 가리키는 링크를 세는 중…</p>;
  if (count === 'error') return <p className="text-mf-muted">가리키는 링크를 세지 못했습니다. 보내면 링크가 끊길 수 있습니다.</p>;
  if (count.links === 0) return <p className="text-mf-muted">이 파일을 가리키는 노트가 없습니다.</p>;
  return (
    <>
      <p>
        {`이 파일을 가리키는 노트 ${count.items.length}개 (링크 ${count.links}개).`}{' '}
        <span className="text-mf-accent">링크는 그대로 남아 끊깁니다.</span>
      </p>
      <ul className="max-h-28 overflow-y-auto text-mf-small text-mf-muted">
        {count.items.map((item) => (
          <li key={item.path} className="truncate" title={item.path}>
            {`${noteTitle(item.path)} · ${item.links}개`}
          </li>
        ))}
      </ul>
    </>
  );
}

export function FileActionDialog({ action, onClose }: FileActionDialogProps) {
  const folders = useAppStore((s) => s.folders);
  const root = useAppStore((s) => s.root);
  const templateFolder = useAppStore((s) => s.vaultSettings?.settings.templateFolder ?? null);
  const trash = useAppStore((s) => s.vaultSettings?.settings.trash ?? 'system');
  const { kind } = action;
  const texts = FileActionTexts[kind];

  const [name, setName] = useState(() => initialName(action));
  const [destination, setDestination] = useState(() => initialDestination(action));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<LinkUpdatePreview | null>(null);
  const [chosenTemplate, setChosenTemplate] = useState(BLANK_TEMPLATE);
  const busyNow = useRef(false);
  const nameField = useRef<HTMLInputElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);

  const templatesWanted = kind === 'new' && templateFolder !== null && templateFolder !== '';
  const loadedTemplates = useAsyncValue(
    () => (templatesWanted ? CoreApi.noteTemplates(templateFolder) : Promise.resolve(NO_TEMPLATES)),
    templatesWanted ? `note-templates:${root ?? ''}:${templateFolder}` : 'note-templates:none',
  );
  const templates = Array.isArray(loadedTemplates) ? loadedTemplates : NO_TEMPLATES;
  const recentTemplatePaths = useMemo(
    () => (root === null ? [] : readStringListPref(vaultPrefKey(VaultPrefKeys.recentTemplates, root), RECENT_TEMPLATE_LIMIT)),
    // Read again when the vault or its folders change.
    [root, folders],
  );
  const groups = templateGroups(templates, recentTemplatePaths);

  const choices = useMemo(() => folderChoices(action, folders), [action, folders]);
  const recent = useMemo(() => recentChoices(action, recentMoveFolders(root), choices), [action, root, choices]);

  useEffect(() => {
    if (isNameKind(kind)) nameField.current?.select();
    else confirmButton.current?.focus();
  }, [kind]);

  const edited = (apply: () => void): void => {
    apply();
    setError(null);
    setPreview(null);
  };

  const runAction = async (): Promise<ActionResult> => {
    switch (action.kind) {
      case 'new': {
        const template = templates.find((entry) => entry.path === chosenTemplate) ?? null;
        const target = action.source ? await linkTargetOf(action.source) : null;
        const result = await createNote(destination, name, buildNoteContent(template, name, target));
        if (result.ok) {
          if (action.source) openInReference(action.source);
          if (template !== null && root !== null) {
            writeJsonPref(
              vaultPrefKey(VaultPrefKeys.recentTemplates, root),
              withRecentTemplate(recentTemplatePaths, template.path),
            );
          }
        }
        return result;
      }
      case 'newFolder':
        return createFolderAction(destination, name);
      case 'rename':
        return renameNote(action.path, parentPath(action.path), name);
      case 'move':
        return renameNote(action.path, destination, noteTitle(action.path));
      case 'trash':
        return trashNote(action.path);
      case 'renameFolder':
        return renameFolderAction(action.path, parentPath(action.path), name);
      case 'moveFolder':
        return renameFolderAction(action.path, destination, baseName(action.path));
      case 'trashFolder':
        return trashFolderAction(action.path);
      case 'moveMany':
        return moveManyAction(action.paths, destination);
      case 'trashMany':
        return trashManyAction(action.paths);
      case 'trashAttachment':
        return trashAttachmentAction(action.path);
    }
  };

  const confirm = async (): Promise<void> => {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    try {
      if (isLinkAwareKind(kind) && preview === null) {
        try {
          setPreview(await previewFor(action, name, destination));
        } catch (reason) {
          setError(textOf(reason));
        }
        return;
      }
      const result = await runAction();
      if (result.ok) {
        if (isMoveKind(kind)) rememberMoveFolder(root, destination);
        onClose();
      } else {
        setError(result.message);
      }
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  };

  // Enter that finishes a Korean syllable is not a confirmation.
  const holdComposingEnter = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (event.key === 'Enter' && (event.nativeEvent.isComposing || event.keyCode === 229)) event.preventDefault();
  };

  const count = isManyKind(kind) && 'paths' in action ? action.paths.length : 0;
  const disabled = confirmDisabled(action, busy, destination);
  const folderOptions = (list: readonly string[], group: string) =>
    list.map((folder) => (
      <option key={`${group}:${folder}`} value={folder}>
        {folderOptionLabel(folder)}
      </option>
    ));

  return (
    <ModalFrame label={texts.title} onDismiss={onClose} onSubmit={() => void confirm()}>
      <div className="flex flex-col gap-3" data-mf-file-action={kind}>
        <h2 className="font-semibold">{texts.title}</h2>
        {action.kind === 'new' && action.source && (
          <Line text={`출처: ${noteTitle(action.source)} (새 노트에 링크가 들어갑니다)`} title={action.source} />
        )}
        {'path' in action && <Line text={action.path} title={action.path} />}
        {'paths' in action && (
          <div className="max-h-28 overflow-y-auto text-mf-small text-mf-muted" data-mf-many-list="">
            <p>{`${count}개`}</p>
            {manyLines(action.paths, folders).map((line) => (
              <p key={line} className="truncate" title={line.replace(/\/$/, '')}>
                {line}
              </p>
            ))}
          </div>
        )}
        {isNameKind(kind) && (
          <input
            ref={nameField}
            aria-label="이름"
            value={name}
            onChange={(event) => {
              const value = event.target.value;
              edited(() => setName(value));
            }}
            onKeyDown={holdComposingEnter}
            className="w-full rounded-md border border-mf-border bg-mf-bg px-2 py-1"
          />
        )}
        {templatesWanted && (
          <div className="flex flex-col gap-1">
            <Caption text="시작 방식 (선택 사항)">
              <select
                aria-label="새 노트 템플릿"
                className={`${selectClass} w-full`}
                value={chosenTemplate}
                onChange={(event) => setChosenTemplate(event.target.value)}
              >
                <option value={BLANK_TEMPLATE}>빈 노트</option>
                {groups.recent.length > 0 && (
                  <optgroup label="최근 사용">
                    {groups.recent.map((template) => (
                      <option key={`r:${template.path}`} value={template.path}>
                        {template.name}
                      </option>
                    ))}
                  </optgroup>
                )}
                {groups.others.length > 0 && (
                  <optgroup label={templateFolder}>
                    {groups.others.map((template) => (
                      <option key={template.path} value={template.path}>
                        {template.name}
                      </option>
                    ))}
                  </optgroup>
                )}
              </select>
            </Caption>
            {loadedTemplates === 'error' && <p className="text-mf-small text-mf-muted">{TEMPLATES_FAILED}</p>}
          </div>
        )}
        {isDestinationKind(kind) && (
          <div className="flex flex-col gap-1">
            <Caption text={kind === 'new' || kind === 'newFolder' ? '만들 곳' : '옮길 곳'}>
              <select
                className={`${selectClass} w-full`}
                value={destination}
                onChange={(event) => {
                  const value = event.target.value;
                  edited(() => setDestination(value));
                }}
              >
                {recent.length > 0 ? (
                  <>
                    <optgroup label="최근 옮긴 폴더">{folderOptions(recent, 'recent')}</optgroup>
                    <optgroup label="모든 폴더">{folderOptions(choices, 'all')}</optgroup>
                  </>
                ) : (
                  folderOptions(choices, 'all')
                )}
              </select>
            </Caption>
            {recent.length > 0 && (
              <div className="flex flex-wrap gap-1">
                {recent.map((folder) => (
                  <button
                    key={folder}
                    type="button"
                    className={`rounded-md border border-mf-border px-2 py-0.5 text-mf-small ${
                      folder === destination ? 'bg-mf-selection' : 'hover:bg-mf-code'
                    }`}
                    onClick={() => edited(() => setDestination(folder))}
                  >
                    {folderOptionLabel(folder)}
                  </button>
                ))}
              </div>
            )}
          </div>
        )}
        {preview !== null && (
          <div className="max-h-44 overflow-y-auto rounded-md border border-mf-border bg-mf-code p-2">
            <LinkUpdatePreviewView
              preview={preview}
              folder={kind === 'renameFolder' || kind === 'moveFolder' || kind === 'moveMany'}
            />
          </div>
        )}
        {kind === 'trashMany' && (
          <p>
            {`고른 ${count}개를 휴지통으로 보냅니다 (폴더는 안의 것 전부). ${trashPlaceText(trash)} `}
            <span className="text-mf-muted">이것들을 가리키는 링크는 고치지 않으므로 끊길 수 있습니다.</span>
          </p>
        )}
        {action.kind === 'trashAttachment' && (
          <>
            <p>{`이 첨부 파일을 휴지통으로 보냅니다. ${trashPlaceText(trash)}`}</p>
            <AttachmentTrashNote path={action.path} />
          </>
        )}
        {(action.kind === 'trash' || action.kind === 'trashFolder') && (
          <>
            <p>{`${action.kind === 'trash' ? '이 노트를' : '폴더와 안의 것 전부를'} 휴지통으로 보냅니다. ${trashPlaceText(trash)}`}</p>
            {action.kind === 'trash' ? (
              <IncomingLinksNote path={action.path} verb={DELETE_VERB} />
            ) : (
              <FolderInfoNote path={action.path} verb={DELETE_VERB} />
            )}
          </>
        )}
        {error !== null && (
          <p role="alert" className="text-mf-accent">
            {error}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className={secondaryButtonClass} onClick={onClose}>
            취소
          </button>
          <button ref={confirmButton} type="submit" className={primaryButtonClass} disabled={disabled}>
            {confirmLabel(kind, preview !== null)}
          </button>
        </div>
      </div>
    </ModalFrame>
  );
}
