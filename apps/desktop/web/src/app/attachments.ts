// Attachments as the page handles them outside the core: storing a pasted or dropped
// file for the open note, and the attachment links copied from the attachments panel
// or the explorer, which a paste into another note rebuilds relative to that note.

import { droppedFileLink } from '../editor/fileLink';
import { textOf } from './bridge';
import { CoreApi } from './core';
import { baseName } from './paths';
import { appStore } from './store';

export { isImageName } from '../editor/fileLink';

export const ATTACH_FAILED_PREFIX = '첨부하지 못했습니다 (';
export const LINK_COPY_FAILED_PREFIX = '링크를 복사하지 못했습니다: ';

const setFailed = (message: string): void => appStore.getState().setProblem({ kind: 'failed', message });

/**
 * The editor's store function for a note: saves the file as an attachment and answers
 * its link target, or null when it failed (reported) or another note is open by then.
 */
export function storeAttachmentFor(note: string): (file: File) => Promise<string | null> {
  return async (file) => {
    try {
      // Always bytes, never the File itself: a Blob body crashes the web view.
      const bytes = new Uint8Array(await file.arrayBuffer());
      const saved = await CoreApi.saveAttachment(note, file.name, file.type, bytes);
      return appStore.getState().doc?.path === note ? saved.link : null;
    } catch (error) {
      setFailed(`${ATTACH_FAILED_PREFIX}${file.name || '그림'}): ${textOf(error)}`);
      return null;
    }
  };
}

/** The link to an attachment as written in the note (relative to its folder), or from the vault's top without one. */
export async function attachmentLinkText(note: string | null, path: string): Promise<string> {
  const target = note === null ? path : await CoreApi.attachmentLink(note, path);
  return droppedFileLink({ name: baseName(path), type: '' }, target);
}

interface CopiedLink {
  path: string;
  text: string;
}

let lastCopiedLink: CopiedLink | null = null;

/** Puts the attachment's link for the open note on the clipboard; false after a failure (reported). */
export async function copyAttachmentLink(path: string): Promise<boolean> {
  try {
    const text = await attachmentLinkText(appStore.getState().doc?.path ?? null, path);
    await navigator.clipboard.writeText(text);
    lastCopiedLink = { path, text };
    return true;
  } catch (error) {
    setFailed(LINK_COPY_FAILED_PREFIX + textOf(error));
    return false;
  }
}

/**
 * The paste rewrite of a note's editor: the link last copied is written again relative
 * to this note (unchanged when that fails); any other text is left to the paste.
 */
export function rewriteCopiedLink(note: string): (text: string) => Promise<string> | null {
  return (text) => {
    const copied = lastCopiedLink;
    if (copied === null || text !== copied.text) return null;
    return attachmentLinkText(note, copied.path).catch(() => text);
  };
}

/** Forgets the copied link (for tests). */
export function forgetCopiedLink(): void {
  lastCopiedLink = null;
}
