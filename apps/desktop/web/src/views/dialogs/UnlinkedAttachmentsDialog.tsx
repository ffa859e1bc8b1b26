// The cleanup of attachments no note links to: the core finds them, the person picks
// some and they go to the trash. A file whose name a note merely mentions is marked
// with that note and left out of "pick all". The last list and picks are kept for the
// page's lifetime, so that one can look at a mentioning note and come back to them.

import { useEffect, useRef, useState } from 'react';
import { textOf } from '../../app/bridge';
import { CoreApi } from '../../app/core';
import { openNote } from '../../app/navigation';
import { baseName, noteTitle, parentPath } from '../../app/paths';
import { useAppStore } from '../../app/store';
import type { UnlinkedAttachment } from '../../app/types';
import { refreshListing } from '../../app/vault';
import { DialogOverlay } from '../DialogOverlay';

export const UnlinkedTexts = {
  title: '링크 안 된 첨부 정리',
  intro:
    '어느 노트(.md)에서도 링크로 가리키지 않는 그림·파일입니다. 이름을 누르면 열어 볼 수 있습니다. 링크는 없어도 파일 이름이 노트에 글자로 적혀 있으면 그 노트를 옆에 적고, 한꺼번에 고를 때는 빼 둡니다. 고른 것은 지우지 않고 휴지통으로 보내므로 되살릴 수 있습니다. Canvas 같은 노트가 아닌 파일은 살피지 않습니다.',
  scanning: '서재의 노트를 읽는 중…',
  none: '링크 안 된 첨부가 없습니다.',
  pickAll: '모두 고르기',
  pickAllHint: '이름이 노트에 적힌 것은 빼고 고릅니다',
  unpickAll: '모두 풀기',
  top: '서재 맨 위',
  openHint: ' (누르면 기본 프로그램으로 열기)',
  mentionedPrefix: '이름이 적힌 노트: ',
  mentionedHint:
    '링크는 아니지만 이 파일 이름이 적혀 있습니다. 누르면 그 노트를 엽니다 (이 창은 닫히고, 다시 열면 목록이 그대로 있습니다)',
  rescan: '다시 찾기',
  close: '닫기',
  sending: '보내는 중…',
  scanFailed: '찾지 못했습니다: ',
  trashStopped: '휴지통으로 보내다가 멈췄습니다: ',
  openFailed: '열지 못했습니다: ',
} as const;

/** What trashing answers: how many went, and how many the core kept. */
export function trashedMessage(sent: number, kept: number): string {
  const gone = `${sent - kept}개를 휴지통으로 보냈습니다.`;
  return kept === 0 ? gone : `${gone} ${kept}개는 그 사이 링크가 생겼거나 읽기 전용이라 그대로 두었습니다.`;
}

export interface UnlinkedGroup {
  folder: string;
  entries: UnlinkedAttachment[];
}

/** Runs of consecutive entries in the same folder, in the order received. */
export function groupByFolder(found: readonly UnlinkedAttachment[]): UnlinkedGroup[] {
  const groups: UnlinkedGroup[] = [];
  for (const entry of found) {
    const folder = parentPath(entry.path);
    const last = groups[groups.length - 1];
    if (last !== undefined && last.folder === folder) last.entries.push(entry);
    else groups.push({ folder, entries: [entry] });
  }
  return groups;
}

const pickable = (entries: readonly UnlinkedAttachment[]): string[] =>
  entries.filter((entry) => entry.mentioned_in === null).map((entry) => entry.path);

interface ScanCache {
  root: string;
  found: UnlinkedAttachment[];
  picked: ReadonlySet<string>;
}

let unlinkedScanCache: ScanCache | null = null;

/** Forgets the kept list (a new page starts without one). */
export function forgetUnlinkedScan(): void {
  unlinkedScanCache = null;
}

const buttonClass = 'rounded border border-mf-border px-2 py-1 enabled:hover:bg-mf-code disabled:opacity-40';

export function UnlinkedAttachmentsDialog({ onClose }: { onClose: () => void }) {
  const root = useAppStore((s) => s.root);
  const [cached] = useState(() => (unlinkedScanCache !== null && unlinkedScanCache.root === root ? unlinkedScanCache : null));
  const [found, setFound] = useState<UnlinkedAttachment[] | null>(cached?.found ?? null);
  const [picked, setPicked] = useState<ReadonlySet<string>>(cached?.picked ?? new Set());
  const [fromCache, setFromCache] = useState(cached !== null);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  // The latest scan; an answer of an earlier one, or one after the dialog closed, is dropped.
  const scanNumber = useRef(0);

  const scan = async (): Promise<void> => {
    const number = ++scanNumber.current;
    setFromCache(false);
    setFound(null);
    setPicked(new Set());
    setConfirming(false);
    try {
      const list = await CoreApi.unlinkedAttachments();
      if (number === scanNumber.current) setFound(list);
    } catch (error) {
      if (number !== scanNumber.current) return;
      setFound([]);
      setMessage(UnlinkedTexts.scanFailed + textOf(error));
    }
  };

  useEffect(() => {
    if (cached === null) void scan();
    return () => {
      scanNumber.current += 1;
    };
    // Once, at opening.
  }, []);

  useEffect(() => {
    if (found !== null && root !== null) unlinkedScanCache = { root, found, picked };
  }, [root, found, picked]);

  const pick = (paths: readonly string[], on: boolean): void => {
    setPicked((previous) => {
      const next = new Set(previous);
      for (const path of paths) {
        if (on) next.add(path);
        else next.delete(path);
      }
      return next;
    });
    setConfirming(false);
  };

  const trash = async (): Promise<void> => {
    setBusy(true);
    setMessage(null);
    const paths = [...picked];
    try {
      const kept = await CoreApi.trashUnlinkedAttachments(paths);
      setMessage(trashedMessage(paths.length, kept.length));
    } catch (error) {
      setMessage(UnlinkedTexts.trashStopped + textOf(error));
    }
    await refreshListing().catch(() => undefined);
    await scan();
    setBusy(false);
  };

  const open = async (path: string): Promise<void> => {
    try {
      await CoreApi.openAttachment(path);
    } catch (error) {
      setMessage(UnlinkedTexts.openFailed + textOf(error));
    }
  };

  const openMentioning = (path: string): void => {
    onClose();
    void openNote(path);
  };

  const close = (): void => {
    if (!busy) onClose();
  };

  const mentioned = found?.filter((entry) => entry.mentioned_in !== null).length ?? 0;
  const listShown = found !== null && found.length > 0;

  return (
    <DialogOverlay
      label={UnlinkedTexts.title}
      className="absolute top-[10%] left-1/2 flex max-h-[75vh] w-[min(40rem,calc(100vw-2rem))] -translate-x-1/2 flex-col gap-3 rounded-lg border border-mf-border bg-mf-bg p-4 text-mf-ui shadow-xl break-keep"
      onClose={close}
    >
      <h2 className="font-semibold">{UnlinkedTexts.title}</h2>
      <p className="text-mf-small text-mf-muted">{UnlinkedTexts.intro}</p>
      {found === null ? (
        <p className="text-mf-muted">{UnlinkedTexts.scanning}</p>
      ) : found.length === 0 ? (
        <p className="text-mf-muted">{UnlinkedTexts.none}</p>
      ) : (
        <>
          <div className="flex items-center gap-2 text-mf-small">
            <span className="min-w-0 flex-1">
              {`${found.length}개 가운데 ${picked.size}개 고름`}
              {mentioned > 0 && ` · 이름이 적힌 것 ${mentioned}개`}
            </span>
            <button
              type="button"
              className={buttonClass}
              title={UnlinkedTexts.pickAllHint}
              disabled={busy}
              onClick={() => pick(pickable(found), true)}
            >
              {UnlinkedTexts.pickAll}
            </button>
            <button
              type="button"
              className={buttonClass}
              disabled={busy || picked.size === 0}
              onClick={() => pick(found.map((entry) => entry.path), false)}
            >
              {UnlinkedTexts.unpickAll}
            </button>
          </div>
          <div className="min-h-0 overflow-y-auto rounded-md border border-mf-border text-mf-small" data-mf-unlinked-list="">
            {groupByFolder(found).map((group, index) => (
              <GroupSection
                key={`${index}:${group.folder}`}
                group={group}
                picked={picked}
                busy={busy}
                onPick={pick}
                onOpen={(path) => void open(path)}
                onOpenNote={openMentioning}
              />
            ))}
          </div>
        </>
      )}
      {fromCache && listShown && (
        <p className="text-mf-small text-mf-muted">
          {`아까 찾은 목록입니다. 그 뒤에 노트를 고쳤으면 "${UnlinkedTexts.rescan}"를 누르세요.`}
        </p>
      )}
      {message !== null && (
        <p role="status" className="text-mf-small">
          {message}
        </p>
      )}
      <div className="flex justify-end gap-2 text-mf-small">
        <button type="button" className={`${buttonClass} mr-auto`} disabled={busy || found === null} onClick={() => void scan()}>
          {UnlinkedTexts.rescan}
        </button>
        <button type="button" className={buttonClass} disabled={busy} onClick={onClose}>
          {UnlinkedTexts.close}
        </button>
        {confirming ? (
          <button type="button" className={`${buttonClass} font-semibold`} disabled={busy} onClick={() => void trash()}>
            {busy ? UnlinkedTexts.sending : `정말 ${picked.size}개를 휴지통으로`}
          </button>
        ) : (
          <button type="button" className={buttonClass} disabled={busy || picked.size === 0} onClick={() => setConfirming(true)}>
            {`${picked.size}개 휴지통으로 보내기`}
          </button>
        )}
      </div>
    </DialogOverlay>
  );
}

function GroupSection(props: {
  group: UnlinkedGroup;
  picked: ReadonlySet<string>;
  busy: boolean;
  onPick: (paths: readonly string[], on: boolean) => void;
  onOpen: (path: string) => void;
  onOpenNote: (path: string) => void;
}) {
  const { group, picked, busy, onPick, onOpen, onOpenNote } = props;
  const choosable = pickable(group.entries);
  const folder = group.folder === '' ? UnlinkedTexts.top : group.folder;
  return (
    <section>
      <label className="sticky top-0 flex items-center gap-2 border-b border-mf-border bg-mf-canvas px-2 py-1 font-medium">
        <input
          type="checkbox"
          aria-label={`${folder} 고르기`}
          checked={choosable.length > 0 && choosable.every((path) => picked.has(path))}
          disabled={busy || choosable.length === 0}
          onChange={(event) =>
            onPick(event.target.checked ? choosable : group.entries.map((entry) => entry.path), event.target.checked)
          }
        />
        <span className="min-w-0 flex-1 truncate" title={folder}>
          {folder}
        </span>
        <span className="text-mf-muted">{group.entries.length}</span>
      </label>
      {group.entries.map((entry) => {
        const name = baseName(entry.path);
        const on = picked.has(entry.path);
        return (
          <div key={entry.path} className={`px-2 py-1 ${on ? 'bg-mf-selection' : ''}`} data-mf-unlinked-path={entry.path}>
            <div className="flex items-center gap-2">
              <input
                type="checkbox"
                aria-label={`${name} 고르기`}
                checked={on}
                disabled={busy}
                onChange={(event) => onPick([entry.path], event.target.checked)}
              />
              <button
                type="button"
                className="min-w-0 truncate text-left hover:underline"
                title={entry.path + UnlinkedTexts.openHint}
                onClick={() => onOpen(entry.path)}
              >
                {name}
              </button>
            </div>
            {entry.mentioned_in !== null && (
              <button
                type="button"
                className="block max-w-full truncate pl-6 text-left text-mf-muted hover:underline"
                title={`${entry.mentioned_in}\n${UnlinkedTexts.mentionedHint}`}
                onClick={() => onOpenNote(entry.mentioned_in!)}
              >
                {UnlinkedTexts.mentionedPrefix + noteTitle(entry.mentioned_in)}
              </button>
            )}
          </div>
        );
      })}
    </section>
  );
}
