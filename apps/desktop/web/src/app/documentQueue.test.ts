import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { CoreApi } from './core';
import {
  FAILED_SAVE_RETRY_FIRST_MS,
  FAILED_SAVE_RETRY_MAX_MS,
  applySaveOutcome,
  blockOnConflict,
  isSettledOutcome,
  retryFailedSave,
  runQueued,
  saveBeforeLeaving,
  saveNow,
} from './documentQueue';
import { appStore, type Problem } from './store';
import { doc, fakeEditor, flush, freshPage, listing } from './testing/core';
import type { SaveOutcome } from './types';
import * as vault from './vault';

const s = () => appStore.getState();

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md']));
});

afterEach(() => {
  vi.useRealTimers();
});

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (reason: unknown) => void = () => undefined;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('runQueued', () => {
  it('runs one task at a time, in order, and a failing task does not stop the next', async () => {
    const order: string[] = [];
    const first = deferred<void>();
    const a = runQueued(async () => {
      order.push('a start');
      await first.promise;
      order.push('a end');
      return 'A';
    });
    const b = runQueued(() => {
      order.push('b');
      throw 'b failed';
    });
    const c = runQueued(async () => {
      order.push('c');
      return 'C';
    });
    await flush();
    expect(order).toEqual(['a start']);
    first.resolve();
    await expect(a).resolves.toBe('A');
    await expect(b).rejects.toBe('b failed');
    await expect(c).resolves.toBe('C');
    expect(order).toEqual(['a start', 'a end', 'b', 'c']);
  });
});

describe('saveNow', () => {
  it('saves the editor’s text as it is when the queued task runs, never two at once', async () => {
    s().setDoc(doc('a.md'));
    const editor = fakeEditor('one');
    let running = 0;
    let most = 0;
    const save = vi.spyOn(CoreApi, 'save').mockImplementation(async () => {
      running += 1;
      most = Math.max(most, running);
      await flush(3);
      running -= 1;
      return { kind: 'saved', point: false };
    });
    const saves = [saveNow(false), saveNow(false), saveNow(true)];
    editor.text = 'three';
    await Promise.all(saves);
    expect(most).toBe(1);
    expect(save.mock.calls).toEqual([
      ['three', false],
      ['three', false],
      ['three', true],
    ]);
  });

  it.each([
    ['without a document', () => fakeEditor('x')],
    ['for a read-only document', () => (s().setDoc(doc('a.md', '', 'utf16')), fakeEditor('x'))],
    ['without an editor', () => s().setDoc(doc('a.md'))],
  ])('does nothing %s', async (_case, arrange) => {
    arrange();
    const save = vi.spyOn(CoreApi, 'save');
    await expect(saveNow(false)).resolves.toBeNull();
    expect(save).not.toHaveBeenCalled();
    expect(s().saveState).toBe('idle');
  });

  it('shows “saving” while the save is in flight', async () => {
    s().setDoc(doc('a.md'));
    fakeEditor('x');
    const answer = deferred<SaveOutcome>();
    vi.spyOn(CoreApi, 'save').mockReturnValue(answer.promise);
    const saving = saveNow(false);
    await flush();
    expect(s().saveState).toBe('saving');
    answer.resolve({ kind: 'unchanged' });
    await saving;
    expect(s().saveState).toBe('saved');
  });

  it.each<[SaveOutcome]>([[{ kind: 'saved', point: false }], [{ kind: 'unchanged' }]])(
    'does not claim %j as saved when the user typed on while it was in flight',
    async (outcome) => {
      s().setDoc(doc('a.md'));
      const editor = fakeEditor('before');
      const answer = deferred<SaveOutcome>();
      const save = vi.spyOn(CoreApi, 'save').mockReturnValue(answer.promise);
      const saving = saveNow(false);
      await flush();
      editor.text = 'before and after';
      answer.resolve(outcome);
      await saving;
      expect(s().saveState).toBe('editing');
      // The next save carries the rest and may claim it.
      save.mockResolvedValue(outcome);
      await saveNow(false);
      expect(s().saveState).toBe('saved');
    },
  );

  it('turns a rejected save into a failure that begins with the save text', async () => {
    s().setDoc(doc('a.md'));
    fakeEditor('x');
    vi.spyOn(CoreApi, 'save').mockRejectedValue('열린 서재가 없다');
    await expect(saveNow(false)).resolves.toBeNull();
    expect(s().problem).toEqual({ kind: 'failed', message: '저장하지 못했습니다: 열린 서재가 없다' });
    expect(s().saveState).toBe('idle');
  });
});

describe('applySaveOutcome', () => {
  beforeEach(() => {
    s().setDoc(doc('a.md'));
    s().setCloseBlocked(true);
    s().setProblem({ kind: 'external' });
  });

  it.each<[SaveOutcome, string, Problem | null, boolean]>([
    [{ kind: 'unchanged' }, 'saved', null, false],
    [{ kind: 'saved', point: true }, 'saved', null, false],
    [{ kind: 'conflict', deleted: false }, 'idle', { kind: 'conflict', deleted: false }, true],
    [{ kind: 'readOnly', reason: 'readOnlyAttribute' }, 'idle', { kind: 'notice', message: '파일이 읽기 전용이 되어 저장하지 않았습니다.' }, true],
    [{ kind: 'replaceIncomplete', temp: '.a.md.mirefolio-tmp' }, 'idle', { kind: 'replaceIncomplete', temp: '.a.md.mirefolio-tmp' }, true],
    [{ kind: 'failed', message: '입출력 오류: a.md: 디스크 (OS 오류 5)' }, 'idle', { kind: 'failed', message: '저장하지 못했습니다: 입출력 오류: a.md: 디스크 (OS 오류 5)' }, true],
    [{ kind: 'noDocument' }, 'idle', { kind: 'external' }, true],
  ])('%j: save state %s, problem %j', (outcome, saveState, problem, closeBlocked) => {
    applySaveOutcome(outcome);
    expect(s().saveState).toBe(saveState);
    expect(s().problem).toEqual(problem);
    expect(s().closeBlocked).toBe(closeBlocked);
  });

  it('stamps the saved note’s modification time', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1234);
    applySaveOutcome({ kind: 'saved', point: false });
    expect(s().files[0]?.modifiedMs).toBe(1234);
    expect(s().docSavedAt).toBe(1234);
  });

  it('leaves a missing vault as the problem when a conflict comes', () => {
    s().setProblem({ kind: 'vaultMissing' });
    applySaveOutcome({ kind: 'conflict', deleted: true });
    expect(s().problem).toEqual({ kind: 'vaultMissing' });
  });

  it('asks whether the vault folder is gone after a deleted conflict', () => {
    const watch = vi.spyOn(vault, 'watchMissingVault').mockResolvedValue();
    applySaveOutcome({ kind: 'conflict', deleted: false });
    expect(watch).not.toHaveBeenCalled();
    applySaveOutcome({ kind: 'conflict', deleted: true });
    expect(watch).toHaveBeenCalledTimes(1);
  });

  it('shows no read-only notice when the open document is read-only itself', () => {
    s().setDoc(doc('a.md', '', 'notUtf8'));
    applySaveOutcome({ kind: 'readOnly', reason: 'notUtf8' });
    expect(s().problem).toBeNull();
  });
});

describe('the locked retry', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    s().setDoc(doc('a.md'));
    fakeEditor('text');
  });

  it('saves again 2000 ms after a locked outcome and leaves no timer once saved', async () => {
    const save = vi
      .spyOn(CoreApi, 'save')
      .mockResolvedValueOnce({ kind: 'locked' })
      .mockResolvedValueOnce({ kind: 'saved', point: false });
    await saveNow(false);
    expect(s().problem).toEqual({ kind: 'locked' });
    await vi.advanceTimersByTimeAsync(1999);
    expect(save).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(save).toHaveBeenCalledTimes(2);
    expect(s().problem).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('an outcome arriving in between cancels the pending retry', async () => {
    const save = vi
      .spyOn(CoreApi, 'save')
      .mockResolvedValueOnce({ kind: 'locked' })
      .mockResolvedValueOnce({ kind: 'unchanged' });
    await saveNow(false);
    await vi.advanceTimersByTimeAsync(500);
    await saveNow(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(save).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('keeps retrying every 2000 ms while the file stays locked', async () => {
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'locked' });
    await saveNow(false);
    await vi.advanceTimersByTimeAsync(6000);
    expect(save).toHaveBeenCalledTimes(4);
    expect(vi.getTimerCount()).toBe(1);
  });
});

describe('the retry of a failed save', () => {
  const failed: SaveOutcome = { kind: 'failed', message: '디스크가 가득 찼습니다' };
  const shown: Problem = { kind: 'failed', message: '저장하지 못했습니다: 디스크가 가득 찼습니다' };

  beforeEach(() => {
    vi.useFakeTimers();
    s().setDoc(doc('a.md'));
  });

  it.each<[string, (save: MockInstance<typeof CoreApi.save>) => void]>([
    ['a failed outcome', (save) => save.mockResolvedValue(failed)],
    ['a rejected save', (save) => save.mockRejectedValue('디스크가 가득 찼습니다')],
  ])('%s is tried again by itself, backing off to 30 s, and shown until one gets through', async (_name, failing) => {
    fakeEditor('typed');
    const save = vi.spyOn(CoreApi, 'save');
    failing(save);
    await saveNow(false);
    const waits: number[] = [];
    for (let retry = 0; retry < 6; retry += 1) {
      const before = save.mock.calls.length;
      const started = Date.now();
      while (save.mock.calls.length === before && Date.now() - started < 60_000) await vi.advanceTimersByTimeAsync(100);
      waits.push(Date.now() - started);
      expect(s().problem).toEqual(shown);
    }
    expect(waits).toEqual([2000, 4000, 8000, 16000, 30000, 30000]);
    expect(FAILED_SAVE_RETRY_FIRST_MS).toBe(2000);
    expect(FAILED_SAVE_RETRY_MAX_MS).toBe(30000);
    expect(save.mock.calls.every(([text, explicit]) => text === 'typed' && explicit === false)).toBe(true);
    save.mockResolvedValue({ kind: 'saved', point: false });
    await vi.advanceTimersByTimeAsync(FAILED_SAVE_RETRY_MAX_MS);
    expect(s().problem).toBeNull();
    expect(s().saveState).toBe('saved');
    const calls = save.mock.calls.length;
    await vi.advanceTimersByTimeAsync(10 * FAILED_SAVE_RETRY_MAX_MS);
    expect(save).toHaveBeenCalledTimes(calls);
  });

  it('the window gaining the focus tries again at once; nothing is tried when no save failed', async () => {
    fakeEditor('typed');
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: false });
    retryFailedSave();
    await flush();
    expect(save).not.toHaveBeenCalled();
    save.mockResolvedValue(failed);
    await saveNow(false);
    save.mockResolvedValue({ kind: 'saved', point: false });
    retryFailedSave();
    await flush();
    expect(save).toHaveBeenCalledTimes(2);
    expect(s().problem).toBeNull();
    await vi.advanceTimersByTimeAsync(FAILED_SAVE_RETRY_MAX_MS);
    expect(save).toHaveBeenCalledTimes(2);
  });

  it('a retry that comes due while another save runs waits for it in the queue', async () => {
    const editor = fakeEditor('typed');
    let running = 0;
    let most = 0;
    const slow = deferred<SaveOutcome>();
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValueOnce(failed).mockImplementation(async () => {
      running += 1;
      most = Math.max(most, running);
      const outcome = await slow.promise;
      running -= 1;
      return outcome;
    });
    await saveNow(false);
    editor.text = 'typed on';
    const autosave = saveNow(false);
    await vi.advanceTimersByTimeAsync(FAILED_SAVE_RETRY_FIRST_MS);
    expect(save).toHaveBeenCalledTimes(2);
    slow.resolve({ kind: 'saved', point: false });
    await autosave;
    await flush();
    expect(most).toBe(1);
  });

  it('ends when another document is opened or the save stops failing for another reason', async () => {
    fakeEditor('typed');
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue(failed);
    await saveNow(false);
    s().setDoc(doc('b.md'));
    await vi.advanceTimersByTimeAsync(FAILED_SAVE_RETRY_MAX_MS);
    expect(save).toHaveBeenCalledTimes(1);
    await saveNow(false);
    save.mockResolvedValue({ kind: 'conflict', deleted: false });
    await vi.advanceTimersByTimeAsync(FAILED_SAVE_RETRY_FIRST_MS);
    expect(save).toHaveBeenCalledTimes(3);
    expect(s().problem).toEqual({ kind: 'conflict', deleted: false });
    await vi.advanceTimersByTimeAsync(10 * FAILED_SAVE_RETRY_MAX_MS);
    expect(save).toHaveBeenCalledTimes(3);
  });
});

describe('the leave protocol', () => {
  it('isSettledOutcome tells which outcomes let the note be left', () => {
    const settled = (kind: string) => isSettledOutcome({ kind } as SaveOutcome);
    expect(['unchanged', 'saved', 'readOnly', 'noDocument'].map(settled)).toEqual([true, true, true, true]);
    expect(['conflict', 'locked', 'replaceIncomplete', 'failed'].map(settled)).toEqual([false, false, false, false]);
    expect(isSettledOutcome(undefined)).toBe(true);
  });

  it('agrees at once without a document or for a read-only one', async () => {
    const save = vi.spyOn(CoreApi, 'save');
    await expect(saveBeforeLeaving()).resolves.toBe(true);
    s().setDoc(doc('a.md', '', 'containsNul'));
    await expect(saveBeforeLeaving()).resolves.toBe(true);
    expect(save).not.toHaveBeenCalled();
  });

  it('refuses while a conflict is shown, without saving, and blocking makes the banner insist', async () => {
    s().setDoc(doc('a.md'));
    fakeEditor('x');
    s().setProblem({ kind: 'conflict', deleted: false });
    const save = vi.spyOn(CoreApi, 'save');
    await expect(saveBeforeLeaving()).resolves.toBe(false);
    expect(save).not.toHaveBeenCalled();
    blockOnConflict();
    expect(s().problem).toEqual({ kind: 'conflict', deleted: false, blocked: true });
  });

  it('blockOnConflict leaves other problems alone', () => {
    s().setProblem({ kind: 'locked' });
    blockOnConflict();
    expect(s().problem).toEqual({ kind: 'locked' });
  });

  it('refuses with a writable document but no editor, since nothing could be saved', async () => {
    s().setDoc(doc('a.md'));
    await expect(saveBeforeLeaving()).resolves.toBe(false);
  });

  it.each<[SaveOutcome, boolean]>([
    [{ kind: 'saved', point: false }, true],
    [{ kind: 'unchanged' }, true],
    [{ kind: 'locked' }, false],
    [{ kind: 'conflict', deleted: false }, false],
  ])('saves first and agrees after %j: %s', async (outcome, agrees) => {
    s().setDoc(doc('a.md'));
    fakeEditor('x');
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue(outcome);
    await expect(saveBeforeLeaving()).resolves.toBe(agrees);
    expect(save).toHaveBeenCalledWith('x', false);
  });

  it.each<[string, number, boolean]>([
    ['typing during the save is saved too before the note is left', 1, true],
    ['typing that goes on through every save keeps the note', 3, false],
  ])('%s', async (_name, typedRounds, agrees) => {
    s().setDoc(doc('a.md'));
    const editor = fakeEditor('x');
    let round = 0;
    const save = vi.spyOn(CoreApi, 'save').mockImplementation(async () => {
      round += 1;
      if (round <= typedRounds) editor.text += String(round);
      return { kind: 'saved', point: false };
    });
    await expect(saveBeforeLeaving()).resolves.toBe(agrees);
    expect(save.mock.calls.map(([text]) => text)).toEqual(['x', 'x1', 'x12', 'x123'].slice(0, Math.min(typedRounds + 1, 3)));
  });

  it('refuses when the save command fails', async () => {
    s().setDoc(doc('a.md'));
    fakeEditor('x');
    vi.spyOn(CoreApi, 'save').mockRejectedValue('poisoned lock: another task failed inside');
    await expect(saveBeforeLeaving()).resolves.toBe(false);
  });
});
