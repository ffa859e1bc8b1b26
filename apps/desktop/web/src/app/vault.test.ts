import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from './core';
import { saveNow } from './documentQueue';
import { PrefKeys, readPref, writePref } from './preferences';
import { appStore } from './store';
import { doc, fakeEditor, flush, freshPage, listing } from './testing/core';
import type { SettingsView } from './types';
import {
  applyVaultSettings,
  attachmentFolderLabel,
  closeVaultAction,
  createStarterVaultAction,
  hasEditsAtRisk,
  newNoteFolder,
  newNoteFolderFor,
  newNoteLocationLabel,
  openVaultAt,
  refreshListing,
  refreshFavorites,
  reopenLastVault,
  runFavoriteChange,
  trashLabel,
  vaultName,
  watchMissingVault,
} from './vault';
import { connect } from './wiring';

const s = () => appStore.getState();

function settingsView(overrides: Partial<SettingsView['settings']> = {}, spaces: Partial<SettingsView['spaces']> = {}): SettingsView {
  return {
    source: 'mirefolio',
    settings: { attachmentFolder: './', newNote: { kind: 'current' }, templateFolder: null, trash: 'vault', ...overrides },
    spaces: { slipBoxFolder: null, inboxFolder: null, quickMemoFolder: null, ...spaces },
    savedCopy: null,
    base: 'b1',
  };
}

let opened: string[];

beforeEach(() => {
  freshPage();
  opened = [];
  connect({
    openNote: async (path) => {
      opened.push(path);
    },
  });
  vi.spyOn(CoreApi, 'vaultSettings').mockResolvedValue(settingsView());
});

afterEach(() => {
  vi.useRealTimers();
});

describe('openVaultAt', () => {
  it('opens the vault and restores its tabs, recent notes and last note, keeping only notes that exist', async () => {
    writePref('mirefolio.referenceTabs:/v', JSON.stringify({ tabs: ['a.md', 'b.md'], active: 'b.md' }));
    writePref('mirefolio.recent:/v', JSON.stringify(['gone.md', 'a.md', 'c.md']));
    writePref('mirefolio.lastDoc:/v', 'c.md');
    vi.spyOn(CoreApi, 'openVault').mockResolvedValue(listing(['a.md', 'c.md']));
    await openVaultAt('/v');
    expect(s()).toMatchObject({
      root: '/v',
      vaultLoading: false,
      referenceTabs: ['a.md'],
      referencePath: 'a.md',
      recent: ['a.md', 'c.md'],
      attachmentFolder: './',
    });
    expect(s().vaultSettings?.base).toBe('b1');
    expect(readPref(PrefKeys.lastVault)).toBe('/v');
    expect(readPref('mirefolio.recent:/v')).toBe('["gone.md","a.md","c.md"]');
    expect(opened).toEqual(['c.md']);
  });

  it('opens no note when the last one is gone', async () => {
    writePref('mirefolio.lastDoc:/v', 'gone.md');
    vi.spyOn(CoreApi, 'openVault').mockResolvedValue(listing(['a.md']));
    await openVaultAt('/v');
    expect(opened).toEqual([]);
  });

  it('shows “loading” while the vault opens', async () => {
    let answer: (value: ReturnType<typeof listing>) => void = () => undefined;
    vi.spyOn(CoreApi, 'openVault').mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const opening = openVaultAt('/v');
    await flush();
    expect(s().vaultLoading).toBe(true);
    answer(listing());
    await opening;
    expect(s().vaultLoading).toBe(false);
  });

  it('goes to the start screen with the vault offered as missing when its folder is gone', async () => {
    vi.spyOn(CoreApi, 'openVault').mockRejectedValue('파일이 없다: ');
    vi.spyOn(CoreApi, 'vaultFolderMissing').mockResolvedValue(true);
    writePref(PrefKeys.lastVault, '/gone');
    await reopenLastVault();
    expect(s()).toMatchObject({ root: null, missingVault: '/gone', problem: null, vaultLoading: false });
  });

  it('keeps the open vault and shows the failure when another vault cannot be opened', async () => {
    s().setVault('/a', listing(['x.md']));
    vi.spyOn(CoreApi, 'openVault').mockRejectedValue('잘못된 경로: 폴더가 아니다: /b');
    const missing = vi.spyOn(CoreApi, 'vaultFolderMissing').mockResolvedValue(true);
    await openVaultAt('/b');
    expect(s().root).toBe('/a');
    expect(s().problem).toEqual({ kind: 'failed', message: '서재를 열지 못했습니다: 잘못된 경로: 폴더가 아니다: /b' });
    expect(missing).not.toHaveBeenCalled();
  });

  it('shows the failure of a folder that exists but cannot be opened', async () => {
    vi.spyOn(CoreApi, 'openVault').mockRejectedValue('복구 저장소 오류: x');
    vi.spyOn(CoreApi, 'vaultFolderMissing').mockRejectedValue('x');
    await openVaultAt('/v');
    expect(s().missingVault).toBeNull();
    expect(s().problem).toEqual({ kind: 'failed', message: '서재를 열지 못했습니다: 복구 저장소 오류: x' });
  });

  it('leaves the new vault open with the problem when a later step fails', async () => {
    vi.spyOn(CoreApi, 'openVault').mockResolvedValue(listing());
    vi.spyOn(CoreApi, 'vaultSettings').mockRejectedValue('열린 서재가 없다');
    await openVaultAt('/v');
    expect(s().root).toBe('/v');
    expect(s().problem).toEqual({ kind: 'failed', message: '서재를 열지 못했습니다: 열린 서재가 없다' });
  });

  it('saves the open note first and stays when it cannot be saved', async () => {
    s().setVault('/a', listing(['x.md']));
    s().setDoc(doc('x.md'));
    fakeEditor('edited');
    s().setProblem({ kind: 'conflict', deleted: false });
    const open = vi.spyOn(CoreApi, 'openVault');
    await openVaultAt('/b');
    expect(open).not.toHaveBeenCalled();
    expect(s().problem).toEqual({ kind: 'conflict', deleted: false, blocked: true });
  });

  it('does nothing at start-up without a last vault', async () => {
    const open = vi.spyOn(CoreApi, 'openVault');
    await reopenLastVault();
    expect(open).not.toHaveBeenCalled();
  });
});

describe('refreshListing', () => {
  beforeEach(() => s().setVault('/v', listing(['a.md'])));

  it('takes the new listing and favorites and prunes the reference tabs', async () => {
    const pruned = vi.fn();
    const cleared = vi.fn();
    connect({ pruneReferenceTabs: pruned, clearImageUrlCache: cleared });
    const favorite = { id: 'F', path: 'b.md', kind: 'note' as const, exists: true };
    vi.spyOn(CoreApi, 'listFiles').mockResolvedValue(listing(['b.md'], { favorites: [favorite] }));
    await refreshListing();
    expect(s().files.map((f) => f.path)).toEqual(['b.md']);
    expect(s().favorites).toEqual([favorite]);
    expect([cleared.mock.calls.length, pruned.mock.calls.length]).toEqual([1, 1]);
  });

  it('drops an answer that arrives after the vault changed', async () => {
    let answer: (value: ReturnType<typeof listing>) => void = () => undefined;
    vi.spyOn(CoreApi, 'listFiles').mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const refreshing = refreshListing();
    s().setVault('/w', listing(['w.md']));
    answer(listing(['stale.md']));
    await refreshing;
    expect(s().files.map((f) => f.path)).toEqual(['w.md']);
  });

  it('clears a missing vault when the folder is back and saves at once', async () => {
    s().setDoc(doc('a.md'));
    fakeEditor('kept');
    s().setProblem({ kind: 'vaultMissing' });
    vi.spyOn(CoreApi, 'listFiles').mockResolvedValue(listing(['a.md']));
    const save = vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: false });
    await refreshListing();
    expect(s().problem?.kind).not.toBe('vaultMissing');
    await saveNow(false);
    expect(save.mock.calls[0]).toEqual(['kept', false]);
  });

  it('asks one listing at a time: callers during one share the next, which starts after it', async () => {
    const answers: ((value: ReturnType<typeof listing>) => void)[] = [];
    const list = vi
      .spyOn(CoreApi, 'listFiles')
      .mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
    const first = refreshListing();
    const during = [refreshListing(), refreshListing(), refreshListing()];
    await flush();
    expect(list).toHaveBeenCalledTimes(1);
    let secondDone = false;
    void during[0]!.then(() => (secondDone = true));
    answers[0]!(listing(['one.md']));
    await first;
    expect(s().files.map((f) => f.path)).toEqual(['one.md']);
    await flush();
    // The callers that came during the first listing wait for one asked after it.
    expect([list.mock.calls.length, secondDone]).toEqual([2, false]);
    const late = refreshListing();
    answers[1]!(listing(['two.md']));
    await Promise.all(during);
    expect(s().files.map((f) => f.path)).toEqual(['two.md']);
    // One that came during the second gets a third.
    await flush();
    expect(list).toHaveBeenCalledTimes(3);
    answers[2]!(listing(['three.md']));
    await late;
    expect(s().files.map((f) => f.path)).toEqual(['three.md']);
  });

  it('after a slow listing, the next one waits as long as it took', async () => {
    vi.useFakeTimers();
    const started: number[] = [];
    vi.spyOn(CoreApi, 'listFiles').mockImplementation(() => {
      started.push(Date.now());
      return new Promise((resolve) => setTimeout(() => resolve(listing(['a.md'])), 1000));
    });
    const t0 = Date.now();
    const first = refreshListing();
    const second = refreshListing();
    await vi.advanceTimersByTimeAsync(1000);
    await first;
    expect(started.map((t) => t - t0)).toEqual([0]);
    await vi.advanceTimersByTimeAsync(999);
    expect(started).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(started.map((t) => t - t0)).toEqual([0, 2000]);
    await vi.advanceTimersByTimeAsync(1000);
    await second;
  });

  it('does not keep a listing of another vault waiting behind one of the old vault', async () => {
    vi.spyOn(CoreApi, 'listFiles')
      .mockReturnValueOnce(new Promise(() => undefined))
      .mockResolvedValueOnce(listing(['w.md', 'x.md']));
    void refreshListing();
    s().setVault('/w', listing(['w.md']));
    await refreshListing();
    expect(s().files.map((f) => f.path)).toEqual(['w.md', 'x.md']);
  });

  it('shows a failure, but never the raw error of a vanished folder', async () => {
    vi.spyOn(CoreApi, 'listFiles').mockRejectedValue('입출력 오류: : x (OS 오류 5)');
    const missing = vi.spyOn(CoreApi, 'vaultFolderMissing').mockResolvedValue(false);
    await refreshListing();
    expect(s().problem).toEqual({ kind: 'failed', message: '입출력 오류: : x (OS 오류 5)' });
    s().setProblem(null);
    missing.mockResolvedValue(true);
    vi.useFakeTimers();
    await refreshListing();
    expect(s().problem).toBeNull();
    await vi.advanceTimersByTimeAsync(2000);
    await flush();
    expect(s().root).toBeNull();
    expect(s().missingVault).toBe('/v');
  });
});

describe('the missing-vault check', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    s().setVault('/v', listing(['a.md']));
    vi.spyOn(CoreApi, 'closeVault').mockResolvedValue(null);
  });

  it('leaves the vault only when two checks 2000 ms apart find the folder gone', async () => {
    const missing = vi.spyOn(CoreApi, 'vaultFolderMissing').mockResolvedValueOnce(true).mockResolvedValueOnce(false);
    const check = watchMissingVault();
    await vi.advanceTimersByTimeAsync(2000);
    await check;
    expect(missing).toHaveBeenCalledTimes(2);
    expect(s().root).toBe('/v');
  });

  it('leaves to the start screen when nothing is at risk', async () => {
    vi.spyOn(CoreApi, 'vaultFolderMissing').mockResolvedValue(true);
    const check = watchMissingVault();
    await vi.advanceTimersByTimeAsync(2000);
    await check;
    expect(CoreApi.closeVault).toHaveBeenCalled();
    expect(s()).toMatchObject({ root: null, missingVault: '/v' });
  });

  it('keeps the page with the missing vault while the editor holds unsaved edits', async () => {
    vi.spyOn(CoreApi, 'vaultFolderMissing').mockResolvedValue(true);
    vi.spyOn(CoreApi, 'checkExternal').mockResolvedValue({ kind: 'missing', edited: true });
    s().setDoc(doc('a.md'));
    fakeEditor('typed');
    const check = watchMissingVault();
    await vi.advanceTimersByTimeAsync(2000);
    await check;
    expect(s().root).toBe('/v');
    expect(s().problem).toEqual({ kind: 'vaultMissing' });
  });

  it('keeps the page while the editor is composing or was typed into meanwhile', async () => {
    vi.spyOn(CoreApi, 'vaultFolderMissing').mockResolvedValue(true);
    s().setDoc(doc('a.md'));
    const editor = fakeEditor('same');
    vi.spyOn(CoreApi, 'checkExternal').mockImplementation(async () => {
      editor.text = 'same, and more';
      return { kind: 'missing', edited: false };
    });
    const check = watchMissingVault();
    await vi.advanceTimersByTimeAsync(2000);
    await check;
    expect(s().problem).toEqual({ kind: 'vaultMissing' });
  });

  it('runs one check at a time', async () => {
    const missing = vi.spyOn(CoreApi, 'vaultFolderMissing').mockResolvedValue(false);
    await Promise.all([watchMissingVault(), watchMissingVault()]);
    expect(missing).toHaveBeenCalledTimes(1);
    await watchMissingVault();
    expect(missing).toHaveBeenCalledTimes(2);
  });
});

describe('hasEditsAtRisk', () => {
  beforeEach(() => {
    s().setVault('/v', listing(['a.md']));
    s().setDoc(doc('a.md'));
  });

  it.each([
    [{ kind: 'missing', edited: true }, null, true],
    [{ kind: 'missing', edited: false }, null, false],
    [{ kind: 'changed', edited: true, lost: false }, null, true],
    [{ kind: 'unchanged' }, null, false],
    [{ kind: 'skipped' }, null, false],
    [{ kind: 'skipped' }, { kind: 'conflict', deleted: true }, true],
    [{ kind: 'skipped' }, { kind: 'vaultMissing' }, true],
  ] as const)('%j with problem %j: %s', async (check, problem, risk) => {
    vi.spyOn(CoreApi, 'checkExternal').mockResolvedValue(check);
    s().setProblem(problem);
    await expect(hasEditsAtRisk('t')).resolves.toBe(risk);
  });

  it('counts a failing check as at risk, and nothing without text or for a read-only note', async () => {
    vi.spyOn(CoreApi, 'checkExternal').mockRejectedValue('입출력 오류');
    await expect(hasEditsAtRisk('t')).resolves.toBe(true);
    await expect(hasEditsAtRisk(null)).resolves.toBe(false);
    s().setDoc(doc('a.md', '', 'utf16'));
    await expect(hasEditsAtRisk('t')).resolves.toBe(false);
  });
});

describe('closeVaultAction', () => {
  beforeEach(() => {
    s().setVault('/v', listing(['a.md']));
    s().setDoc(doc('a.md'));
    vi.spyOn(CoreApi, 'closeVault').mockResolvedValue(null);
  });

  it('keeps the text in the recovery store, then leaves', async () => {
    fakeEditor('mine');
    const keep = vi.spyOn(CoreApi, 'reloadFromDisk').mockResolvedValue(null);
    await closeVaultAction();
    expect(keep).toHaveBeenCalledWith('mine');
    expect(s()).toMatchObject({ root: null, missingVault: '/v' });
  });

  it('stays when the text cannot be kept', async () => {
    fakeEditor('mine');
    vi.spyOn(CoreApi, 'reloadFromDisk').mockRejectedValue('복구 저장소 오류: 가득 참');
    await closeVaultAction();
    expect(s().root).toBe('/v');
    expect(s().problem).toEqual({
      kind: 'failed',
      message: '보관본을 남기지 못해 나가지 않았습니다. 글을 먼저 복사해 두세요: 복구 저장소 오류: 가득 참',
    });
  });

  it('leaves even when closing the vault in the core fails', async () => {
    vi.mocked(CoreApi.closeVault).mockRejectedValue('서재는 서재 창에서만 닫는다');
    await closeVaultAction();
    expect(s().root).toBeNull();
  });
});

describe('createStarterVaultAction', () => {
  it('creates, opens the new vault and its first note', async () => {
    const create = vi
      .spyOn(CoreApi, 'createStarterVault')
      .mockResolvedValue({ root: '/home/u/내 서재', firstNote: '처음 읽어 주세요.md' });
    vi.spyOn(CoreApi, 'openVault').mockResolvedValue(listing(['처음 읽어 주세요.md']));
    await expect(createStarterVaultAction('/home/u', '내 서재', 'fresh')).resolves.toBeNull();
    expect(create).toHaveBeenCalledWith('/home/u', '내 서재', 'fresh');
    expect(s().root).toBe('/home/u/내 서재');
    expect(opened).toEqual(['처음 읽어 주세요.md']);
  });

  it('answers the core’s text', async () => {
    vi.spyOn(CoreApi, 'createStarterVault').mockRejectedValue('고른 위치에 “내 서재” 폴더가 이미 있습니다.');
    await expect(createStarterVaultAction('/home/u', '내 서재', 'fresh')).resolves.toBe(
      '고른 위치에 “내 서재” 폴더가 이미 있습니다.',
    );
  });

  it('refuses when the open note cannot be saved', async () => {
    s().setVault('/a', listing(['x.md']));
    s().setDoc(doc('x.md'));
    fakeEditor('x');
    vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'locked' });
    const create = vi.spyOn(CoreApi, 'createStarterVault');
    await expect(createStarterVaultAction('/p', 'n', 'tour')).resolves.toBe(
      '지금 노트를 저장하지 못해 새 서재를 만들지 않았습니다. 아래쪽 안내를 먼저 봐 주세요.',
    );
    expect(create).not.toHaveBeenCalled();
  });
});

describe('favorites and settings', () => {
  beforeEach(() => s().setVault('/v', listing()));

  it('reads the favorites again after a change, also a failed one', async () => {
    const favorites = vi.spyOn(CoreApi, 'favorites').mockResolvedValue([]);
    await runFavoriteChange(() => Promise.reject('파일이나 폴더가 없습니다: x'));
    expect(s().problem).toEqual({ kind: 'failed', message: '파일이나 폴더가 없습니다: x' });
    expect(favorites).toHaveBeenCalledTimes(1);
  });

  it('reads no favorites without a vault, and drops an answer for a vault left meanwhile', async () => {
    const favorites = vi.spyOn(CoreApi, 'favorites');
    s().leaveVault(null);
    await refreshFavorites();
    expect(favorites).not.toHaveBeenCalled();
    s().setVault('/v', listing());
    favorites.mockImplementation(async () => {
      s().setVault('/w', listing());
      return [{ id: 'f', path: 'a.md', kind: 'note', exists: true }];
    });
    await refreshFavorites();
    expect(s().favorites).toEqual([]);
  });

  it('sends the base last read and reads the settings again, also after a refusal', async () => {
    s().setVaultSettings(settingsView());
    const save = vi.spyOn(CoreApi, 'saveVaultSettings').mockRejectedValueOnce('다른 곳에서 설정이 바뀌었습니다.');
    const read = vi.mocked(CoreApi.vaultSettings).mockResolvedValue(settingsView({ trash: 'system' }));
    const settings = settingsView().settings;
    await expect(applyVaultSettings(settings)).resolves.toEqual({ ok: false, message: '다른 곳에서 설정이 바뀌었습니다.' });
    expect(save).toHaveBeenCalledWith(settings, 'b1');
    expect(s().vaultSettings?.settings.trash).toBe('system');
    save.mockResolvedValueOnce(null);
    read.mockClear();
    await expect(applyVaultSettings(settings)).resolves.toEqual({ ok: true });
    expect(read).toHaveBeenCalledTimes(1);
  });

  it('picks the folder of a new note', () => {
    expect(newNoteFolder()).toBe('');
    s().setDoc(doc('A/B/n.md'));
    expect(newNoteFolder()).toBe('A/B');
    s().setVaultSettings(settingsView({ newNote: { kind: 'root' } }));
    expect(newNoteFolder()).toBe('');
    s().setVaultSettings(settingsView({ newNote: { kind: 'folder', folder: '00. Inbox' } }));
    expect(newNoteFolder()).toBe('00. Inbox');
  });

  it('sends a thought about a source note to the inbox, but not one from the inbox itself', () => {
    s().setVaultSettings(settingsView({ newNote: { kind: 'root' } }, { inboxFolder: '00. Inbox', slipBoxFolder: '0. Slip Box' }));
    expect(newNoteFolderFor('자료/책.md')).toBe('00. Inbox');
    expect(newNoteFolderFor('00. Inbox/생각.md')).toBe('');
    expect(newNoteFolderFor(null)).toBe('');
  });

  it.each<[string, string]>([
    ['./', '노트와 같은 폴더'],
    ['.', '노트와 같은 폴더'],
    ['', '노트와 같은 폴더'],
    ['/', '서재 맨 위'],
    ['./files/', '노트 아래 files 폴더'],
    ['./첨부', '노트 아래 첨부 폴더'],
    ['첨부', '첨부'],
  ])('attachment folder %j is labelled %j', (value, label) => {
    expect(attachmentFolderLabel(value)).toBe(label);
  });

  it('labels the new-note location and the trash', () => {
    expect(newNoteLocationLabel({ kind: 'root' })).toBe('서재 맨 위');
    expect(newNoteLocationLabel({ kind: 'current' })).toBe('지금 노트의 폴더');
    expect(newNoteLocationLabel({ kind: 'folder', folder: '00. Inbox' })).toBe('00. Inbox');
    expect(trashLabel('vault')).toBe('서재 휴지통 (.trash)');
    expect(trashLabel('system')).toBe('이 PC의 휴지통');
  });
});

describe('vaultName', () => {
  it.each([
    ['/home/u/내 서재', '내 서재'],
    ['C:\\Users\\u\\Documents\\노트', '노트'],
    ['/home/u/vault/', 'vault'],
  ])('%j shows as %j', (root, name) => {
    expect(vaultName(root)).toBe(name);
  });
});
