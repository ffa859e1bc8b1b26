// The side panel's attachments tab: the pictures and files the open note's text links
// to, and what can be done with one: copy its link or the file, show it in the file
// manager, open it, move or rename it with the links that point at it, trash it, and
// see the notes that refer to it.

import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { copyAttachmentLink, isImageName } from '../../app/attachments';
import { textOf } from '../../app/bridge';
import { CoreApi } from '../../app/core';
import {
  copyFileToClipboardAction,
  moveAttachmentAction,
  previewAttachmentMoveAction,
  recentMoveFolders,
  rememberMoveFolder,
  revealInExplorerAction,
} from '../../app/fileActions';
import { openNote } from '../../app/navigation';
import { baseName, joinPath, noteTitle, parentPath } from '../../app/paths';
import { appStore, useAppStore } from '../../app/store';
import type { AttachmentEntry, Backlink, LinkUpdatePreview } from '../../app/types';
import { attachmentFolderLabel } from '../../app/vault';
import { secondaryButtonClass, selectClass } from '../controls';
import { FileActionDialog } from '../dialogs/FileActionDialog';
import { AttachmentDragType } from '../explorer/dragDrop';

export const AttachmentTexts = {
  noNote: '열린 노트가 없습니다.',
  loading: '첨부 파일을 읽는 중…',
  folderPrefix: '첨부 폴더: ',
  settings: '서재 설정…',
  empty: '이 노트 본문에서 찾은 첨부 파일이 없습니다.',
  dragHint: '탐색기의 폴더로 끌어 놓아 옮길 수 있습니다',
  linkCopied: '복사했습니다. 다른 노트에 붙여 넣으면 링크가 들어갑니다',
  linkPrompt: '다른 노트에 연결하려면',
  copyLink: '링크 복사',
  fileCopied: '복사했습니다. 탐색기나 다른 프로그램에 붙여 넣으세요',
  filePrompt: '다른 곳에 쓰려면',
  copyFile: '파일 복사',
  copyFileHint: '파일을 클립보드에 복사합니다. Windows 탐색기·메신저·메일에 붙여 넣을 수 있습니다',
  reveal: '탐색기에서 보기',
  revealHint: 'Windows 탐색기에서 이 파일을 보여 줍니다',
  open: '열기',
  openFailed: '열지 못했습니다: ',
  folder: '옮길 폴더',
  folderLabel: '첨부 파일을 옮길 폴더',
  recent: '최근 옮긴 폴더',
  top: '(서재 맨 위)',
  notListed: ' (목록에 없는 폴더)',
  name: '파일 이름',
  nameLabel: '첨부 파일 이름',
  checking: '확인하는 중…',
  preview: '영향 미리보기',
  trash: '휴지통으로…',
  errorPrefix: '첨부 작업을 진행하지 못했습니다: ',
  move: '첨부 이동·링크 갱신',
  references: '참조하는 노트',
  searching: '찾는 중…',
  noReferences: '이 파일을 참조하는 노트가 없습니다.',
} as const;

const smallButtonClass = `${secondaryButtonClass} px-2 py-0.5 text-mf-small`;

/** Ctrl+C or Meta+C, also with a Korean keyboard layout. */
const isCopyKey = (event: KeyboardEvent): boolean =>
  (event.ctrlKey || event.metaKey) && (event.key.toLowerCase() === 'c' || event.code === 'KeyC');

export function AttachmentsPanel() {
  const note = useAppStore((s) => s.doc?.path ?? null);
  const attachmentFolder = useAppStore((s) => s.attachmentFolder);
  const savedAt = useAppStore((s) => s.docSavedAt);
  const folders = useAppStore((s) => s.folders);
  const root = useAppStore((s) => s.root);
  const moveRequest = useAppStore((s) => s.attachmentMoveRequest);

  const [list, setList] = useState<AttachmentEntry[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [references, setReferences] = useState<Backlink[] | null>(null);
  const [image, setImage] = useState<string | null>(null);
  const [folder, setFolder] = useState('');
  const [name, setName] = useState('');
  const [preview, setPreview] = useState<LinkUpdatePreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [linkCopied, setLinkCopied] = useState<string | null>(null);
  const [fileCopied, setFileCopied] = useState<string | null>(null);
  const [trashPath, setTrashPath] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  // Every reading of the list gets a number; only the latest one's answer is taken.
  const reading = useRef(0);
  const seenSavedAt = useRef(savedAt);

  const readList = (keepOnFailure: boolean): void => {
    const number = ++reading.current;
    if (note === null) {
      setList([]);
      return;
    }
    CoreApi.listAttachments(note).then(
      (entries) => {
        if (number === reading.current) setList(entries);
      },
      () => {
        if (number === reading.current && !keepOnFailure) setList([]);
      },
    );
  };

  useEffect(() => {
    setList(null);
    setSelected(null);
    setReferences(null);
    setImage(null);
    setPreview(null);
    readList(false);
    return () => {
      reading.current += 1;
    };
    // The list follows the note, the setting and the reload counter.
  }, [note, attachmentFolder, reload]);

  // After a save: an attachment pasted into the note shows up, nothing else is cleared.
  useEffect(() => {
    if (savedAt === seenSavedAt.current) return;
    seenSavedAt.current = savedAt;
    if (savedAt > 0) readList(true);
  }, [savedAt]);

  // The notes that refer to the selected attachment and, for a picture, the picture.
  useEffect(() => {
    setReferences(null);
    setImage(null);
    if (selected === null) return;
    let current = true;
    const picture = isImageName(selected) && note !== null ? CoreApi.resolveLocalImageAsset(note, `/${selected}`) : null;
    Promise.all([CoreApi.attachmentBacklinks(selected, attachmentFolder), picture]).then(
      ([found, address]) => {
        if (!current) return;
        setReferences(found);
        setImage(address);
      },
      () => {
        if (!current) return;
        setReferences([]);
        setImage(null);
      },
    );
    return () => {
      current = false;
    };
  }, [selected, note, attachmentFolder]);

  const runPreview = (from: string, to: string): void => {
    setBusy(true);
    setError(null);
    setPreview(null);
    previewAttachmentMoveAction(from, to)
      .then(setPreview, (failure: unknown) => setError(textOf(failure)))
      .finally(() => setBusy(false));
  };

  const select = (path: string, toDir?: string): void => {
    if (path === selected && toDir === undefined) {
      setSelected(null);
      return;
    }
    setSelected(path);
    setPreview(null);
    setError(null);
    setFolder(toDir ?? parentPath(path));
    setName(baseName(path));
    if (toDir !== undefined) runPreview(path, joinPath(toDir, baseName(path)));
  };

  // An attachment of this panel dropped on another folder of the explorer.
  useEffect(() => {
    if (moveRequest === null) return;
    appStore.getState().setAttachmentMoveRequest(null);
    select(moveRequest.from, moveRequest.toDir);
  }, [moveRequest]);

  const destination = joinPath(folder, name.trim());

  const copyLink = async (path: string): Promise<void> => {
    if (await copyAttachmentLink(path)) setLinkCopied(path);
  };
  const copyFile = async (path: string): Promise<void> => {
    if (await copyFileToClipboardAction(path)) setFileCopied(path);
  };
  const open = async (path: string): Promise<void> => {
    try {
      await CoreApi.openAttachment(path);
    } catch (failure) {
      setError(AttachmentTexts.openFailed + textOf(failure));
    }
  };
  const move = async (from: string): Promise<void> => {
    setBusy(true);
    setError(null);
    try {
      const result = await moveAttachmentAction(from, destination);
      const moved = result.moved.path;
      rememberMoveFolder(root, parentPath(moved));
      readList(true);
      setSelected(moved);
      setFolder(parentPath(moved));
      setName(baseName(moved));
      setPreview(null);
      if (result.warning) setError(result.warning);
    } catch (failure) {
      setError(textOf(failure));
    } finally {
      setBusy(false);
    }
  };

  if (note === null || list === null) {
    return (
      <p className="p-3 text-mf-muted" data-mf-attachments-panel="">
        {note === null ? AttachmentTexts.noNote : AttachmentTexts.loading}
      </p>
    );
  }

  const previewDisabled = busy || name.trim() === '' || destination === selected;
  const submit = (event: FormEvent): void => {
    event.preventDefault();
    if (selected !== null && !previewDisabled) runPreview(selected, destination);
  };
  const recent = recentMoveFolders(root).filter((path) => path === '' || folders.includes(path));

  return (
    <div className="flex min-h-0 flex-col" data-mf-attachments-panel="">
      <div className="flex items-center gap-2 border-b border-mf-border px-3 py-1.5 text-mf-small text-mf-muted">
        <span className="min-w-0 flex-1 truncate" title={attachmentFolder}>
          {AttachmentTexts.folderPrefix + attachmentFolderLabel(attachmentFolder)}
        </span>
        <button type="button" className={smallButtonClass} onClick={() => appStore.getState().setVaultSettingsOpen(true)}>
          {AttachmentTexts.settings}
        </button>
      </div>
      {list.length === 0 ? (
        <p className="p-3 text-mf-muted">{AttachmentTexts.empty}</p>
      ) : (
        <ul className="divide-y divide-mf-border">
          {list.map((entry) => {
            const isSelected = entry.path === selected;
            const picture = isImageName(entry.name);
            return (
              <li key={entry.path}>
                <button
                  type="button"
                  className={`flex w-full min-w-0 items-center gap-2 px-3 py-1.5 text-left hover:bg-mf-code ${isSelected ? 'bg-mf-selection' : ''}`}
                  aria-expanded={isSelected}
                  title={`${entry.path}\n${AttachmentTexts.dragHint}`}
                  draggable
                  onClick={() => select(entry.path)}
                  onKeyDown={(event) => {
                    if (!isCopyKey(event)) return;
                    event.preventDefault();
                    void copyLink(entry.path);
                  }}
                  onDragStart={(event) => {
                    event.dataTransfer.setData(AttachmentDragType, entry.path);
                    event.dataTransfer.effectAllowed = 'move';
                  }}
                >
                  <span className="text-mf-muted" aria-hidden="true">
                    {picture ? '▧' : '▤'}
                  </span>
                  <span className="min-w-0 truncate">{entry.name}</span>
                </button>
                {isSelected && (
                  <div className="flex flex-col gap-2 px-3 pt-1 pb-3 text-mf-small">
                    {image !== null && (
                      <img
                        src={image}
                        alt={entry.name}
                        className="max-h-40 max-w-full self-start rounded-md border border-mf-border object-contain"
                      />
                    )}
                    <div className="flex items-center gap-2">
                      <span className="min-w-0 flex-1 text-mf-muted">
                        {linkCopied === entry.path ? AttachmentTexts.linkCopied : AttachmentTexts.linkPrompt}
                      </span>
                      <button type="button" className={smallButtonClass} title="Ctrl+C" onClick={() => void copyLink(entry.path)}>
                        {AttachmentTexts.copyLink}
                      </button>
                    </div>
                    <div className="flex flex-wrap items-center gap-2">
                      <span className="min-w-0 flex-1 text-mf-muted">
                        {fileCopied === entry.path ? AttachmentTexts.fileCopied : AttachmentTexts.filePrompt}
                      </span>
                      <button
                        type="button"
                        className={smallButtonClass}
                        title={AttachmentTexts.copyFileHint}
                        onClick={() => void copyFile(entry.path)}
                      >
                        {AttachmentTexts.copyFile}
                      </button>
                      <button
                        type="button"
                        className={smallButtonClass}
                        title={AttachmentTexts.revealHint}
                        onClick={() => void revealInExplorerAction(entry.path)}
                      >
                        {AttachmentTexts.reveal}
                      </button>
                    </div>
                    {!picture && (
                      <div className="flex items-center gap-2">
                        <span className="min-w-0 flex-1 truncate text-mf-muted" title={entry.path}>
                          {entry.path}
                        </span>
                        <button type="button" className={smallButtonClass} onClick={() => void open(entry.path)}>
                          {AttachmentTexts.open}
                        </button>
                      </div>
                    )}
                    <form className="flex flex-col gap-1" onSubmit={submit}>
                      <label className="flex flex-col gap-0.5">
                        <span className="text-mf-muted">{AttachmentTexts.folder}</span>
                        <select
                          className={`${selectClass} w-full text-mf-small`}
                          aria-label={AttachmentTexts.folderLabel}
                          value={folder}
                          onChange={(event) => {
                            setFolder(event.target.value);
                            setPreview(null);
                          }}
                        >
                          {recent.length > 0 && (
                            <optgroup label={AttachmentTexts.recent}>
                              {recent.map((path) => (
                                <option key={`recent:${path}`} value={path}>
                                  {path === '' ? AttachmentTexts.top : path}
                                </option>
                              ))}
                            </optgroup>
                          )}
                          <option value="">{AttachmentTexts.top}</option>
                          {folder !== '' && !folders.includes(folder) && (
                            <option value={folder}>{folder + AttachmentTexts.notListed}</option>
                          )}
                          {folders.map((path) => (
                            <option key={path} value={path}>
                              {path}
                            </option>
                          ))}
                        </select>
                      </label>
                      <label className="flex flex-col gap-0.5">
                        <span className="text-mf-muted">{AttachmentTexts.name}</span>
                        <input
                          className="rounded-md border border-mf-border bg-mf-bg px-2 py-1"
                          aria-label={AttachmentTexts.nameLabel}
                          value={name}
                          onChange={(event) => {
                            setName(event.target.value);
                            setPreview(null);
                          }}
                        />
                      </label>
                      <div className="flex justify-end">
                        <button type="submit" className={smallButtonClass} disabled={previewDisabled}>
                          {busy && preview === null ? AttachmentTexts.checking : AttachmentTexts.preview}
                        </button>
                      </div>
                    </form>
                    <div className="flex justify-end">
                      <button
                        type="button"
                        className={`${smallButtonClass} text-mf-muted`}
                        onClick={() => setTrashPath(entry.path)}
                      >
                        {AttachmentTexts.trash}
                      </button>
                    </div>
                    {error !== null && <p role="alert">{AttachmentTexts.errorPrefix + error}</p>}
                    {preview !== null && (
                      <div className="flex flex-col gap-1 rounded-md border border-mf-border p-2" data-mf-attachment-preview="">
                        <p>{`수정할 링크 ${preview.links}개 · 노트 ${preview.items.length}개`}</p>
                        {preview.items.length > 0 && (
                          <ul className="max-h-24 overflow-y-auto">
                            {preview.items.map((item) => (
                              <li key={item.path} className="truncate" title={item.path}>
                                {`${noteTitle(item.path)} · ${item.links}개`}
                              </li>
                            ))}
                          </ul>
                        )}
                        <div className="flex justify-end">
                          <button
                            type="button"
                            className={smallButtonClass}
                            disabled={busy}
                            onClick={() => void move(entry.path)}
                          >
                            {AttachmentTexts.move}
                          </button>
                        </div>
                      </div>
                    )}
                    <div className="flex flex-col gap-1">
                      <span className="font-medium">{AttachmentTexts.references}</span>
                      {references === null ? (
                        <span className="text-mf-muted">{AttachmentTexts.searching}</span>
                      ) : references.length === 0 ? (
                        <span className="text-mf-muted">{AttachmentTexts.noReferences}</span>
                      ) : (
                        references.map((reference) => (
                          <div key={reference.path} className="flex flex-col">
                            <button
                              type="button"
                              className="self-start truncate text-left hover:underline"
                              title={reference.path}
                              onClick={() => void openNote(reference.path)}
                            >
                              {noteTitle(reference.path)}
                            </button>
                            {reference.lines.map((line, index) => (
                              <span key={index} className="truncate text-xs text-mf-muted">
                                {line}
                              </span>
                            ))}
                          </div>
                        ))
                      )}
                    </div>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {trashPath !== null && (
        <FileActionDialog
          action={{ kind: 'trashAttachment', path: trashPath }}
          onClose={() => {
            setTrashPath(null);
            setReload((count) => count + 1);
          }}
        />
      )}
    </div>
  );
}
