// The earlier versions of the open note that this computer's recovery store keeps:
// listing them after a save, reading one, comparing it with the current text, and
// putting one back (through the editor, so that undo brings the text back).

import { textOf } from './bridge';
import { CoreApi } from './core';
import { saveNow } from './documentQueue';
import { editorText } from './editorBridge';
import type { HistoryEntry } from './types';

export const HISTORY_FAILED_PREFIX = '이전 판을 읽지 못했습니다: ';
export const VERSION_FAILED_PREFIX = '이 판을 읽지 못했습니다: ';
export const RESTORE_FAILED = '되돌리지 못했습니다. 아래 상태 표시줄을 확인하세요.';

export const HistoryKindTexts: Readonly<Record<HistoryEntry['kind'], { label: string; description: string }>> = {
  recoveryPoint: { label: '저장 전 판', description: '이때 저장하기 직전에 파일에 있던 내용입니다.' },
  conflictCopy: {
    label: '보관한 내 편집',
    description: '다른 곳에서 파일이 바뀌어 저장하지 못했거나 빠졌던, 이 PC의 편집입니다.',
  },
};

export const ELSEWHERE_NOTE =
  '서재 폴더를 옮기기 전(또는 같은 경로의 다른 서재)에 남은 판입니다. 이 노트의 것이 맞는지 내용을 확인하세요. ';

export type HistoryListing =
  | { ok: true; versions: HistoryEntry[]; current: string }
  | { ok: false; message: string };

/**
 * Saves the open note (automatically, so a version this save keeps is listed too),
 * then lists its versions, newest first, with the editor's text to compare them with.
 */
export async function listNoteHistory(): Promise<HistoryListing> {
  // A failing save is reported by the save path; the list is read all the same.
  await saveNow(false).catch(() => null);
  try {
    const versions = await CoreApi.history();
    return { ok: true, versions, current: editorText() ?? '' };
  } catch (error) {
    return { ok: false, message: HISTORY_FAILED_PREFIX + textOf(error) };
  }
}

export async function readVersion(id: string): Promise<{ ok: true; text: string } | { ok: false; message: string }> {
  try {
    return { ok: true, text: await CoreApi.historyText(id) };
  } catch (error) {
    return { ok: false, message: VERSION_FAILED_PREFIX + textOf(error) };
  }
}

export interface VersionComparison {
  lines: string[];
  /** Per line: not blank, and the current text has no such line. */
  marked: boolean[];
  same: boolean;
}

export function compareWithCurrent(version: string, current: string): VersionComparison {
  const lines = version.split('\n');
  const present = new Set(current.split('\n'));
  return {
    lines,
    marked: lines.map((line) => line.trim() !== '' && !present.has(line)),
    same: version === current,
  };
}

/** The sentence after a version's description. */
export function comparisonSummary(comparison: VersionComparison): string {
  if (comparison.same) return '지금 판과 같습니다.';
  const count = comparison.marked.filter(Boolean).length;
  if (count > 0) return `칠한 ${count.toLocaleString('ko-KR')}줄이 지금 판에 없습니다.`;
  return '이 판의 줄은 모두 지금 판에 있습니다 (지금 판에 줄이 더 있거나 순서가 다릅니다).';
}

/** 812B, 1.5KB, 10.0KB below 10240 bytes, then whole kilobytes. */
export function versionSize(len: number): string {
  if (len < 1024) return `${len}B`;
  const kb = len / 1024;
  return len < 10240 ? `${kb.toFixed(1)}KB` : `${Math.round(kb)}KB`;
}

export async function copyVersionText(text: string): Promise<string> {
  try {
    await navigator.clipboard.writeText(text);
    return '복사했습니다.';
  } catch {
    return '복사하지 못했습니다.';
  }
}
