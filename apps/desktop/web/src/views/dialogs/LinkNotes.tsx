// What the file-operation dialog says about links: before a rename or move, what the
// core will rewrite in other notes; before a trash, how many wikilinks will break.

import { CoreApi } from '../../app/core';
import type { FolderInfo, LinkCount, LinkUpdatePreview } from '../../app/types';
import { useAsyncValue } from './useAsyncValue';

export const COUNT_FAILED = '링크 수를 세지 못했습니다.';
export const COUNTING_NOTE_LINKS =
  '이 노트를 가리키는 링크를 세는 중… (서재를 연 직후에는 오래 걸립니다. 기다리지 않고 진행해도 됩니다)';
export const COUNTING_FOLDER_LINKS =
  '폴더 안 노트와 링크를 세는 중… (서재를 연 직후에는 오래 걸립니다. 기다리지 않고 진행해도 됩니다)';
export const NO_NOTE_LINKS = '이 노트를 가리키는 위키링크가 없습니다.';
export const NO_FOLDER_LINKS = '폴더 밖에서 이 노트들을 가리키는 위키링크는 없습니다.';
export const RECOVERY_LINE = '각 수정 전 원문은 복구 지점에 보관합니다.';

/** The warning about wikilinks that will break, or null when none points at the item. */
export function incomingLinksWarning(count: LinkCount, verb: string): string | null {
  if (count.links === 0) return null;
  return `다른 노트 ${count.notes}개에서 위키링크 ${count.links}개가 가리키고 있습니다. ${verb} 링크는 고치지 않으므로 끊길 수 있습니다.`;
}

export function wikilinkFixText(fixed: number, own: number, folder: boolean): string {
  const others = fixed - own;
  const ownPhrase = folder ? '옮기는 노트들 안의 링크' : '이 노트 안의 자기 링크';
  if (own === 0) return `다른 노트의 위키링크 ${others}개를 고칩니다.`;
  if (others === 0) return `${ownPhrase} ${own}개를 고칩니다.`;
  return `다른 노트의 위키링크 ${others}개, ${ownPhrase} ${own}개를 고칩니다.`;
}

export function attachmentLinkFixText(images: number, kept: number): string {
  if (images === 0) return `첨부 링크 ${kept}개는 옮긴 뒤에도 그대로 보여 고치지 않습니다.`;
  if (kept === 0) return `첨부 링크 ${images}개의 경로를 새 위치에 맞게 고칩니다.`;
  return `첨부 링크 ${images + kept}개 중 ${images}개는 새 위치에 맞게 경로를 고치고, ${kept}개는 그대로 보여 둡니다.`;
}

const Muted = ({ children }: { children: string }) => <span className="text-mf-muted">{children}</span>;

function WikilinkParagraph({ preview, folder }: { preview: LinkUpdatePreview; folder: boolean }) {
  const fixed = preview.links - preview.image_links;
  const unchanged = preview.unchanged_links;
  if (fixed === 0 && unchanged === 0) {
    return <p className="text-mf-muted">{`${folder ? '옮기는 노트들' : '이 노트'}를 가리키는 위키링크가 없습니다.`}</p>;
  }
  if (fixed === 0) {
    return (
      <p className="text-mf-muted">{`위키링크 ${unchanged}개가 가리키고 있지만, 지금 표기 그대로 옮긴 뒤에도 연결되어 고치지 않습니다.`}</p>
    );
  }
  return (
    <p>
      {wikilinkFixText(fixed, preview.own_links, folder)}
      {unchanged > 0 && <Muted>{` ${unchanged}개는 그대로 연결되어 둡니다.`}</Muted>}
    </p>
  );
}

/** A preview of the link updates; `folder` when several notes move together. */
export function LinkUpdatePreviewView({ preview, folder }: { preview: LinkUpdatePreview; folder: boolean }) {
  const attachments = preview.image_links + preview.kept_images;
  return (
    <div className="flex flex-col gap-1.5" data-mf-link-preview="">
      <WikilinkParagraph preview={preview} folder={folder} />
      {attachments > 0 && (
        <p className={preview.image_links === 0 ? 'text-mf-muted' : ''}>
          {attachmentLinkFixText(preview.image_links, preview.kept_images)}{' '}
          <Muted>
            {folder ? '폴더 안의 첨부 파일은 폴더와 함께 옮겨지고, 밖의 파일은 그 자리에 있습니다.' : '첨부 파일은 옮기지 않습니다.'}
          </Muted>
        </p>
      )}
      {preview.links > 0 && (
        <>
          <ul className="text-mf-small text-mf-muted">
            {preview.items.map((item) => (
              <li key={item.path} className="flex justify-between gap-3">
                <span className="min-w-0 truncate" title={item.path}>
                  {item.path}
                </span>
                <span className="shrink-0">{`${item.links}개`}</span>
              </li>
            ))}
          </ul>
          <p className="text-mf-small text-mf-muted">{RECOVERY_LINE}</p>
        </>
      )}
    </div>
  );
}

/** How many wikilinks of other notes point at a note about to be trashed. */
export function IncomingLinksNote({ path, verb }: { path: string; verb: string }) {
  const count = useAsyncValue<LinkCount>(() => CoreApi.incomingLinks(path), path);
  if (count === null) return <p className="text-mf-muted">{COUNTING_NOTE_LINKS}</p>;
  if (count === 'error') return <p className="text-mf-muted">{COUNT_FAILED}</p>;
  const warning = incomingLinksWarning(count, verb);
  return <p className={count.links === 0 ? 'text-mf-muted' : ''}>{warning ?? NO_NOTE_LINKS}</p>;
}

/** How many notes a folder about to be trashed holds, and the links into it from outside. */
export function FolderInfoNote({ path, verb }: { path: string; verb: string }) {
  const info = useAsyncValue<FolderInfo>(() => CoreApi.folderInfo(path), path);
  if (info === null) return <p className="text-mf-muted">{COUNTING_FOLDER_LINKS}</p>;
  if (info === 'error') return <p className="text-mf-muted">{COUNT_FAILED}</p>;
  const warning = incomingLinksWarning(info.links, verb);
  return (
    <p>
      {`안에 노트 ${info.notes}개가 있습니다.`} {warning ?? <Muted>{NO_FOLDER_LINKS}</Muted>}
    </p>
  );
}
