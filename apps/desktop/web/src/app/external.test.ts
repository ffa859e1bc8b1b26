import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guardWindowClose } from './closeGuard';
import { CoreApi } from './core';
import { installEventBridge } from './events';
import {
  CLOSED_MISSING_NOTICE,
  FOLLOWED_NOTICE,
  MISSING_FILE_RECHECK_MS,
  checkOpenNoteOnDisk,
  closeWithoutSaving,
  dismissLostEditAction,
  overwriteWithMineAction,
  refreshLostEdit,
  reloadFromDiskAction,
} from './external';
import {
  FAILED_SAVE_RETRY_FIRST_MS,
  FAILED_SAVE_RETRY_MAX_MS,
  runQueued,
  saveBeforeLeaving,
  saveNextWillCompare,
  saveNow,
} from './documentQueue';
import { editorDocument } from './editorBridge';
import { host } from './host';
import { appStore, type Problem } from './store';
import { doc, fakeEditor, flush, freshPage, listing } from './testing/core';
import type { ExternalCheck, LostEdit } from './types';

const s = () => appStore.getState();
const lost: LostEdit = { text: 'mine', missing: [0], savedMs: 1 };

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'moved/a.md']));
  s().setDoc(doc('a.md', 'disk text'));
  vi.spyOn(CoreApi, 'vaultFolderMissing').mockResolvedValue(false);
  vi.spyOn(CoreApi, 'listFiles').mockResolvedValue(listing(['moved/a.md']));
  vi.spyOn(CoreApi, 'lostEdit').mockResolvedValue(null);
});

afterEach(() => {
  vi.useRealTimers();
});

function answer(check: ExternalCheck) {
  return vi.spyOn(CoreApi, 'checkExternal').mockResolvedValue(check);
}

describe('checking the open note on disk', () => {
  it.each<[string, ExternalCheck, Problem | null, Problem | null]>([
    ['unchanged clears an external problem', { kind: 'unchanged' }, { kind: 'external' }, null],
    ['unchanged leaves a notice alone', { kind: 'unchanged' }, { kind: 'notice', message: 'n' }, { kind: 'notice', message: 'n' }],
    ['skipped does nothing', { kind: 'skipped' }, { kind: 'external' }, { kind: 'external' }],
    ['a lost edit found by the check is shown as stale', { kind: 'changed', edited: false, lost: true }, null, { kind: 'lostEdit', lost, stale: true }],
    ['a shown lost edit is not replaced by a reload', { kind: 'changed', edited: false, lost: false }, { kind: 'lostEdit', lost, stale: false }, { kind: 'lostEdit', lost, stale: false }],
  ])('%s', async (_name, check, before, after) => {
    fakeEditor('disk text');
    answer(check);
    vi.mocked(CoreApi.lostEdit).mockResolvedValue(lost);
    const reload = vi.spyOn(CoreApi, 'reloadIfUntouched').mockResolvedValue(null);
    s().setProblem(before);
    await checkOpenNoteOnDisk();
    expect(s().problem).toEqual(after);
    expect(reload).not.toHaveBeenCalled();
  });

  it('a change on disk of an untouched note reloads it in place, without a problem', async () => {
    fakeEditor('disk text');
    answer({ kind: 'changed', edited: false, lost: false });
    const reloaded = doc('a.md', 'their text');
    vi.spyOn(CoreApi, 'reloadIfUntouched').mockResolvedValue(reloaded);
    await checkOpenNoteOnDisk();
    expect(s().doc).toBe(reloaded);
    expect(s().problem).toBeNull();
  });

  it.each([
    ['the core refuses', false, null],
    ['the user is composing Hangul', true, doc('a.md', 'their text')],
  ])('no reload when %s: the external problem shows instead', async (_name, composing, reloaded) => {
    const editor = fakeEditor('disk text');
    editor.composing = composing;
    answer({ kind: 'changed', edited: false, lost: false });
    const reload = vi.spyOn(CoreApi, 'reloadIfUntouched').mockResolvedValue(reloaded);
    const before = s().doc;
    await checkOpenNoteOnDisk();
    expect(s().doc).toBe(before);
    expect(s().problem).toEqual({ kind: 'external' });
    expect(reload).toHaveBeenCalledTimes(composing ? 0 : 1);
  });

  it.each([
    ['the user typed', (editor: { text: string; composing: boolean }) => (editor.text = 'disk text and a new syllable')],
    ['a composition began', (editor: { text: string; composing: boolean }) => (editor.composing = true)],
  ])(
    'a reload the core made but the page refused once %s: nothing is saved over the other version until the user chooses',
    async (_name, meanwhile) => {
      const editor = fakeEditor('disk text');
      answer({ kind: 'changed', edited: false, lost: false });
      vi.spyOn(CoreApi, 'reloadIfUntouched').mockImplementation(async () => {
        meanwhile(editor);
        return doc('a.md', 'their text');
      });
      const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: false });
      const before = s().doc;
      await checkOpenNoteOnDisk();
      // The editor keeps the user's text, and the banner asks for a choice.
      expect(s().doc).toBe(before);
      expect(s().problem).toEqual({ kind: 'conflict', deleted: false });

      // The core's session already holds their version: an autosave, also after the
      // problem was replaced by another, must not write over it.
      editor.composing = false;
      editor.text = 'disk text and more';
      await expect(saveNow(false)).resolves.toBeNull();
      s().setProblem({ kind: 'failed', message: 'x' });
      await saveNow(false);
      await checkOpenNoteOnDisk();
      expect(save).not.toHaveBeenCalled();
      expect(s().problem).toEqual({ kind: 'conflict', deleted: false });
      await expect(saveBeforeLeaving()).resolves.toBe(false);

      // Keeping my version writes it over theirs (theirs kept as a recovery point); saves go on.
      const overwrite = vi.spyOn(CoreApi, 'overwriteWithMine').mockResolvedValue({ kind: 'saved', point: true });
      await overwriteWithMineAction();
      expect(overwrite).toHaveBeenCalledWith('disk text and more');
      expect(s().problem).toBeNull();
      editor.text = 'disk text and more, then saved';
      await saveNow(false);
      expect(save).toHaveBeenCalledWith('disk text and more, then saved', false);
    },
  );

  it('taking their version after a refused reload ends the hold with the new document', async () => {
    const editor = fakeEditor('disk text');
    answer({ kind: 'changed', edited: false, lost: false });
    vi.spyOn(CoreApi, 'reloadIfUntouched').mockImplementation(async () => {
      editor.text = 'disk text typed on';
      return doc('a.md', 'their text');
    });
    await checkOpenNoteOnDisk();
    const theirs = doc('a.md', 'their text');
    const reload = vi.spyOn(CoreApi, 'reloadFromDisk').mockResolvedValue(theirs);
    await reloadFromDiskAction();
    // The typing goes to the recovery store with the reload.
    expect(reload).toHaveBeenCalledWith('disk text typed on');
    expect(s().doc).toBe(theirs);
    expect(s().problem).toBeNull();
    editor.text = 'their text, edited';
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: false });
    await saveNow(false);
    expect(save).toHaveBeenCalledWith('their text, edited', false);
  });

  it('typing while the check was asked counts as edits: saved, so that the core reports the conflict', async () => {
    const editor = fakeEditor('disk text');
    vi.spyOn(CoreApi, 'checkExternal').mockImplementation(async () => {
      editor.text = 'disk text typed on';
      return { kind: 'changed', edited: false, lost: false };
    });
    const reload = vi.spyOn(CoreApi, 'reloadIfUntouched').mockResolvedValue(doc('a.md', 'their text'));
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'conflict', deleted: false });
    await checkOpenNoteOnDisk();
    await flush();
    expect(reload).not.toHaveBeenCalled();
    expect(save).toHaveBeenCalledWith('disk text typed on', false);
    expect(s().problem).toEqual({ kind: 'conflict', deleted: false });
  });

  it('a change on disk while the user has edits saves them, and the core reports the conflict', async () => {
    fakeEditor('my text');
    answer({ kind: 'changed', edited: true, lost: false });
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'conflict', deleted: false });
    await checkOpenNoteOnDisk();
    await flush();
    expect(save).toHaveBeenCalledWith('my text', false);
    expect(s().problem).toEqual({ kind: 'conflict', deleted: false });
  });

  it.each<[string, Problem]>([
    ['a conflict', { kind: 'conflict', deleted: false }],
    ['a missing vault', { kind: 'vaultMissing' }],
  ])('asks nothing while %s waits for the user', async (_name, problem) => {
    fakeEditor('x');
    const check = answer({ kind: 'unchanged' });
    s().setProblem(problem);
    await checkOpenNoteOnDisk();
    expect(check).not.toHaveBeenCalled();
  });

  it('asks nothing without an editor or without a note', async () => {
    const check = answer({ kind: 'unchanged' });
    await checkOpenNoteOnDisk();
    fakeEditor('x');
    s().setDoc(null);
    await checkOpenNoteOnDisk();
    expect(check).not.toHaveBeenCalled();
  });
});

// A save queued right behind a check answers what the check would find, provided it carries the
// same text and the core holds another one (it then compares the file on disk).
describe('a check with a save of the same text queued behind it', () => {
  it.each<[string, { typed: string; between: boolean; recheck: boolean; asked: boolean }]>([
    ['is not sent: the save answers it', { typed: 'typed', between: false, recheck: false, asked: false }],
    ['is sent when the core holds that text already', { typed: 'saved text', between: false, recheck: false, asked: true }],
    ['is sent when another task comes first', { typed: 'typed', between: true, recheck: false, asked: true }],
    ['is sent as a second look', { typed: 'typed', between: false, recheck: true, asked: true }],
  ])('%s', async (_name, { typed, between, recheck, asked }) => {
    const editor = fakeEditor('saved text');
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: false });
    await saveNow(false);
    editor.text = typed;
    const check = answer({ kind: 'unchanged' });
    let open!: () => void;
    void runQueued(() => new Promise<void>((resolve) => (open = resolve)));
    await flush();
    const checked = checkOpenNoteOnDisk(recheck);
    if (between) void runQueued(() => undefined);
    const saved = saveNow(false);
    open();
    await checked;
    await saved;
    expect(check).toHaveBeenCalledTimes(asked ? 1 : 0);
    expect(save).toHaveBeenLastCalledWith(typed, false);
  });

  it('is given up while its text is encoded only while the editor still shows that text', async () => {
    const editor = fakeEditor('saved text');
    vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: false });
    await saveNow(false);
    editor.text = 'typed';
    const asked = editorDocument()!;
    let open!: () => void;
    void runQueued(() => new Promise<void>((resolve) => (open = resolve)));
    await flush();
    const saved = saveNow(false);
    const doc = s().doc!;
    expect(saveNextWillCompare(doc, asked)).toBe(true);
    editor.text = 'typed on';
    expect(saveNextWillCompare(doc, asked)).toBe(false);
    open();
    await saved;
  });
});

describe('a missing open note', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('deleted and re-created within 2 s by a sync program: nothing is shown', async () => {
    fakeEditor('disk text');
    const check = answer({ kind: 'missing', edited: false });
    await checkOpenNoteOnDisk();
    expect(s().problem).toBeNull();
    check.mockResolvedValue({ kind: 'unchanged' });
    await vi.advanceTimersByTimeAsync(MISSING_FILE_RECHECK_MS);
    expect(check).toHaveBeenCalledTimes(2);
    expect(s().problem).toBeNull();
  });

  it('still gone at the second look, not found elsewhere, no edits: a deleted conflict', async () => {
    fakeEditor('disk text');
    answer({ kind: 'missing', edited: false });
    vi.spyOn(CoreApi, 'followMovedDocument').mockResolvedValue(null);
    await checkOpenNoteOnDisk();
    await vi.advanceTimersByTimeAsync(MISSING_FILE_RECHECK_MS - 1);
    expect(s().problem).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(s().problem).toEqual({ kind: 'conflict', deleted: true });
  });

  it('the second look belongs to its note: opening another note before it cancels it', async () => {
    fakeEditor('disk text');
    const check = answer({ kind: 'missing', edited: false });
    const follow = vi.spyOn(CoreApi, 'followMovedDocument').mockResolvedValue(null);
    await checkOpenNoteOnDisk();
    s().setDoc(doc('b.md', 'disk text'));
    await vi.advanceTimersByTimeAsync(MISSING_FILE_RECHECK_MS);
    expect(check).toHaveBeenCalledTimes(1);
    expect(follow).not.toHaveBeenCalled();
    expect(s().problem).toBeNull();
  });

  it('a second look that came due while another note was being opened does not run against it', async () => {
    fakeEditor('disk text');
    const check = answer({ kind: 'missing', edited: false });
    vi.spyOn(CoreApi, 'followMovedDocument').mockResolvedValue(null);
    await checkOpenNoteOnDisk();
    let release = (): void => undefined;
    const opening = runQueued(async () => {
      await new Promise<void>((resolve) => (release = resolve));
      s().setDoc(doc('b.md', 'disk text'));
    });
    await vi.advanceTimersByTimeAsync(MISSING_FILE_RECHECK_MS);
    release();
    await opening;
    await flush();
    expect(check).toHaveBeenCalledTimes(1);
    expect(s().problem).toBeNull();
  });

  it('still gone with edits: they are saved and the core reports the deleted conflict', async () => {
    fakeEditor('my text');
    answer({ kind: 'missing', edited: true });
    vi.spyOn(CoreApi, 'followMovedDocument').mockResolvedValue(null);
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'conflict', deleted: true });
    await checkOpenNoteOnDisk();
    await vi.advanceTimersByTimeAsync(MISSING_FILE_RECHECK_MS);
    expect(save).toHaveBeenCalledWith('my text', false);
    expect(s().problem).toEqual({ kind: 'conflict', deleted: true });
  });

  it('still gone, and typed on while the second look was asked: saved, so the core keeps it with the deleted conflict', async () => {
    const editor = fakeEditor('disk text');
    const check = answer({ kind: 'missing', edited: false });
    vi.spyOn(CoreApi, 'followMovedDocument').mockResolvedValue(null);
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'conflict', deleted: true });
    await checkOpenNoteOnDisk();
    check.mockImplementation(async () => {
      editor.text = 'disk text typed on';
      return { kind: 'missing', edited: false };
    });
    await vi.advanceTimersByTimeAsync(MISSING_FILE_RECHECK_MS);
    expect(save).toHaveBeenCalledWith('disk text typed on', false);
    expect(s().problem).toEqual({ kind: 'conflict', deleted: true });
  });

  it('moved elsewhere: the page follows it and the trail uses the new path', async () => {
    fakeEditor('my text');
    s().recordNavigation('a.md');
    s().setRecent(['a.md', 'b.md']);
    answer({ kind: 'missing', edited: true });
    vi.spyOn(CoreApi, 'followMovedDocument').mockResolvedValue(doc('moved/a.md', 'disk text'));
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: false });
    await checkOpenNoteOnDisk();
    await vi.advanceTimersByTimeAsync(MISSING_FILE_RECHECK_MS);
    expect(save).toHaveBeenCalledWith('my text', false);
    // The editor's edits stay in place of the file's text.
    expect(s().doc).toEqual(doc('moved/a.md', 'my text'));
    expect(s().navigationHistory).toEqual(['moved/a.md']);
    expect(s().recent).toEqual(['moved/a.md']);
    expect(localStorage.getItem('mirefolio.lastDoc:/v')).toBe('moved/a.md');
    expect(s().files.map((file) => file.path)).toEqual(['moved/a.md']);
    expect(s().problem).toEqual({ kind: 'notice', message: FOLLOWED_NOTICE + 'moved/a.md' });
    expect(s().saveState).toBe('saved');
  });

  it.each<[string, boolean, string[]]>([
    ['typed on while the edits were being saved', true, ['my text', 'my text and more']],
    ['typed after a check that found no edits', false, ['disk text and more']],
  ])('moved elsewhere and %s: nothing typed is lost', async (_name, edited, saves) => {
    const editor = fakeEditor(edited ? 'my text' : 'disk text');
    answer({ kind: 'missing', edited });
    vi.spyOn(CoreApi, 'followMovedDocument').mockImplementation(async () => {
      if (!edited) editor.text = 'disk text and more';
      return doc('moved/a.md', 'disk text');
    });
    const save = vi.spyOn(CoreApi, 'save').mockImplementation(async (text) => {
      if (text === 'my text') editor.text = 'my text and more';
      return { kind: 'saved', point: false };
    });
    await checkOpenNoteOnDisk();
    await vi.advanceTimersByTimeAsync(MISSING_FILE_RECHECK_MS);
    await flush();
    const last = saves[saves.length - 1];
    expect(s().doc).toEqual(doc('moved/a.md', last));
    expect(save.mock.calls.map(([text]) => text)).toEqual(saves);
    expect(s().saveState).toBe('saved');
  });

  it('moved elsewhere and the save of the edits fails: it is tried again for the followed note', async () => {
    fakeEditor('my text');
    answer({ kind: 'missing', edited: true });
    vi.spyOn(CoreApi, 'followMovedDocument').mockResolvedValue(doc('moved/a.md', 'disk text'));
    const save = vi.spyOn(CoreApi, 'save').mockRejectedValueOnce('디스크가 가득 찼습니다');
    save.mockResolvedValue({ kind: 'saved', point: false });
    await checkOpenNoteOnDisk();
    await vi.advanceTimersByTimeAsync(MISSING_FILE_RECHECK_MS);
    expect(s().problem).toEqual({ kind: 'failed', message: '저장하지 못했습니다: 디스크가 가득 찼습니다' });
    await vi.advanceTimersByTimeAsync(FAILED_SAVE_RETRY_FIRST_MS);
    expect(save.mock.calls).toEqual([
      ['my text', false],
      ['my text', false],
    ]);
    expect(s().doc?.path).toBe('moved/a.md');
    expect(s().problem).toBeNull();
  });

  it('a missing vault folder hands over to the missing-vault check', async () => {
    fakeEditor('disk text');
    answer({ kind: 'missing', edited: false });
    vi.mocked(CoreApi.vaultFolderMissing).mockResolvedValue(true);
    vi.spyOn(CoreApi, 'closeVault').mockResolvedValue(null);
    const follow = vi.spyOn(CoreApi, 'followMovedDocument');
    await checkOpenNoteOnDisk();
    await vi.advanceTimersByTimeAsync(2 * MISSING_FILE_RECHECK_MS);
    expect(follow).not.toHaveBeenCalled();
    // Nothing at risk: the page left for the start screen with the vault offered as missing.
    expect(s().root).toBeNull();
    expect(s().missingVault).toBe('/v');
  });
});

describe('lost edits', () => {
  it('are shown for the note they belong to, never over a conflict', async () => {
    vi.mocked(CoreApi.lostEdit).mockResolvedValue(lost);
    await refreshLostEdit(false);
    expect(s().problem).toEqual({ kind: 'lostEdit', lost, stale: false });

    s().setProblem({ kind: 'conflict', deleted: false });
    await refreshLostEdit(true);
    expect(s().problem).toEqual({ kind: 'conflict', deleted: false });

    s().setProblem(null);
    vi.mocked(CoreApi.lostEdit).mockImplementation(async () => {
      s().setDoc(doc('b.md'));
      return lost;
    });
    await refreshLostEdit(false);
    expect(s().problem).toBeNull();
  });

  it('dismissing clears the notice even when the core fails', async () => {
    vi.spyOn(CoreApi, 'dismissLostEdit').mockRejectedValue('실패');
    s().setProblem({ kind: 'lostEdit', lost, stale: false });
    await dismissLostEditAction();
    expect(s().problem).toBeNull();
  });
});

describe('resolving a conflict', () => {
  it('taking the disk version of a deleted note closes it with the notice about the copy', async () => {
    fakeEditor('my text');
    const reload = vi.spyOn(CoreApi, 'reloadFromDisk').mockResolvedValue(null);
    s().setProblem({ kind: 'conflict', deleted: true });
    await reloadFromDiskAction();
    expect(reload).toHaveBeenCalledWith('my text');
    expect(s().doc).toBeNull();
    expect(s().problem).toEqual({ kind: 'notice', message: CLOSED_MISSING_NOTICE });
  });

  it('keeping my version applies the save outcome; a failure is a failure of saving', async () => {
    const editor = fakeEditor('my text');
    const overwrite = vi.spyOn(CoreApi, 'overwriteWithMine').mockResolvedValue({ kind: 'saved', point: true });
    s().setProblem({ kind: 'conflict', deleted: false });
    await overwriteWithMineAction();
    expect(overwrite).toHaveBeenCalledWith('my text');
    expect(s().problem).toBeNull();
    expect(s().saveState).toBe('saved');

    // Typed on while the overwrite was in flight: written, but not all of it.
    overwrite.mockImplementation(async () => {
      editor.text = 'my text and more';
      return { kind: 'saved', point: true };
    });
    await overwriteWithMineAction();
    expect(s().saveState).toBe('editing');

    overwrite.mockRejectedValue('입출력 오류');
    await overwriteWithMineAction();
    expect(s().problem).toEqual({ kind: 'failed', message: '저장하지 못했습니다: 입출력 오류' });
  });

  it('a failed overwrite is not tried again by itself: the user chose it', async () => {
    vi.useFakeTimers();
    fakeEditor('my text');
    vi.spyOn(CoreApi, 'overwriteWithMine').mockResolvedValue({ kind: 'failed', message: '입출력 오류' });
    const save = vi.spyOn(CoreApi, 'save');
    s().setProblem({ kind: 'conflict', deleted: false });
    await overwriteWithMineAction();
    await vi.advanceTimersByTimeAsync(FAILED_SAVE_RETRY_MAX_MS);
    expect(save).not.toHaveBeenCalled();
    expect(s().problem).toEqual({ kind: 'failed', message: '저장하지 못했습니다: 입출력 오류' });
  });
});

describe('closing the window', () => {
  it('saves the unsaved text first and closes; a refused save keeps the window open', async () => {
    installEventBridge();
    const hostCalls = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('null', { status: 200 }));
    fakeEditor('unsaved text');
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: false });
    const destroy = vi.spyOn(host, 'destroy').mockResolvedValue(null);
    const stop = guardWindowClose();
    window.__mirefolio!.dispatch('window-close-requested', 'null');
    await flush();
    expect(save).toHaveBeenCalledWith('unsaved text', false);
    expect(destroy).toHaveBeenCalledTimes(1);

    save.mockResolvedValue({ kind: 'locked' });
    window.__mirefolio!.dispatch('window-close-requested', 'null');
    await flush();
    expect(destroy).toHaveBeenCalledTimes(1);
    expect(s().closeBlocked).toBe(true);
    stop();
    hostCalls.mockRestore();
  });

  it.each<[string, Problem, boolean]>([
    ['a conflict keeps the text in the recovery store', { kind: 'conflict', deleted: false }, true],
    ['a missing vault keeps it too', { kind: 'vaultMissing' }, true],
    ['any other problem does not', { kind: 'failed', message: 'x' }, false],
  ])('closing without saving: %s', async (_name, problem, kept) => {
    fakeEditor('my text');
    const reload = vi.spyOn(CoreApi, 'reloadFromDisk').mockRejectedValue('복구 저장소 오류');
    const destroy = vi.spyOn(host, 'destroy').mockResolvedValue(null);
    s().setProblem(problem);
    await closeWithoutSaving();
    expect(reload).toHaveBeenCalledTimes(kept ? 1 : 0);
    expect(destroy).toHaveBeenCalledTimes(1);
  });
});
