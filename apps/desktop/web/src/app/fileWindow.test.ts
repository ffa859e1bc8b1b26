import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from './core';
import { closeFileTabAction, loadFileWindow, onFileTabRequested, switchFileTab } from './fileWindow';
import { host } from './host';
import { appStore } from './store';
import { doc, fakeEditor, freshPage } from './testing/core';

const s = () => appStore.getState();
const A = '/home/u/notes/a.md';
const B = '/home/u/notes/b.md';
const C = '/home/u/other/c.md';

// The core's file tabs, as the file-tab commands change them.
let tabs: string[] = [];
let active = 0;

beforeEach(() => {
  freshPage();
  tabs = [A, B, C];
  active = 1;
  vi.spyOn(CoreApi, 'singleFileDoc').mockImplementation(async () => doc('b.md', 'text b'));
  vi.spyOn(CoreApi, 'fileTabs').mockImplementation(async () => [...tabs]);
  vi.spyOn(CoreApi, 'activeFileTab').mockImplementation(async () => tabs[active] ?? null);
  vi.spyOn(CoreApi, 'activateFileTab').mockImplementation(async (path) => {
    active = tabs.indexOf(path);
    return doc(path.slice(path.lastIndexOf('/') + 1), `text of ${path}`);
  });
  vi.spyOn(CoreApi, 'closeFileTab').mockImplementation(async (path) => {
    const at = tabs.indexOf(path);
    tabs.splice(at, 1);
    if (at === active) active = Math.min(active, tabs.length - 1);
    else if (at < active) active -= 1;
    const next = tabs[active];
    return next === undefined ? null : doc(next.slice(next.lastIndexOf('/') + 1), `text of ${next}`);
  });
  vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'saved', point: false });
  vi.spyOn(host, 'destroy').mockResolvedValue(null);
});

async function loaded(): Promise<void> {
  await loadFileWindow();
  fakeEditor('text b');
}

describe('a file window', () => {
  it('loads its document, then its tabs, then the shown tab', async () => {
    await loadFileWindow();
    expect(s().doc).toEqual(doc('b.md', 'text b'));
    expect(s().fileTabPaths).toEqual([A, B, C]);
    expect(s().activeFileTabPath).toBe(B);
  });

  it('shows a failed load as “문서를 열지 못했습니다”', async () => {
    vi.mocked(CoreApi.fileTabs).mockRejectedValue('파일 탭이 없다');
    await loadFileWindow();
    expect(s().problem).toEqual({ kind: 'failed', message: '문서를 열지 못했습니다: 파일 탭이 없다' });
  });

  it('switches tabs after saving the shown note', async () => {
    await loaded();
    fakeEditor('typed in b');
    await switchFileTab(A);
    expect(CoreApi.save).toHaveBeenCalledWith('typed in b', false);
    expect(vi.mocked(CoreApi.save).mock.invocationCallOrder[0]).toBeLessThan(
      vi.mocked(CoreApi.activateFileTab).mock.invocationCallOrder[0]!,
    );
    expect(s().doc).toEqual(doc('a.md', `text of ${A}`));
    expect(s().activeFileTabPath).toBe(A);
  });

  it('a click on the shown tab changes nothing', async () => {
    await loaded();
    const shown = s().doc;
    await switchFileTab(B);
    expect(CoreApi.activateFileTab).not.toHaveBeenCalled();
    expect(s().doc).toBe(shown);
  });

  it('does not switch while the shown note is in conflict, and makes the conflict blocking', async () => {
    await loaded();
    s().setProblem({ kind: 'conflict', deleted: false });
    await switchFileTab(A);
    expect(CoreApi.activateFileTab).not.toHaveBeenCalled();
    expect(s().problem).toEqual({ kind: 'conflict', deleted: false, blocked: true });
    expect(s().activeFileTabPath).toBe(B);
  });

  it('shows a failed switch as “탭을 열지 못했습니다”', async () => {
    await loaded();
    vi.mocked(CoreApi.activateFileTab).mockRejectedValue('파일 탭이 없다');
    await switchFileTab(A);
    expect(s().problem).toEqual({ kind: 'failed', message: '탭을 열지 못했습니다: 파일 탭이 없다' });
    expect(s().activeFileTabPath).toBe(B);
  });
});

describe('closing file tabs', () => {
  it('closes another tab without saving and keeps the shown note', async () => {
    await loaded();
    const shown = s().doc;
    fakeEditor('unsaved in b');
    await closeFileTabAction(A);
    expect(CoreApi.save).not.toHaveBeenCalled();
    expect(s().doc).toBe(shown);
    expect(s().fileTabPaths).toEqual([B, C]);
    expect(s().activeFileTabPath).toBe(B);
  });

  it('closing the shown tab saves it and shows the tab the core selects next', async () => {
    await loaded();
    fakeEditor('last words in b');
    await closeFileTabAction(B);
    expect(CoreApi.save).toHaveBeenCalledWith('last words in b', false);
    expect(s().doc).toEqual(doc('c.md', `text of ${C}`));
    expect(s().fileTabPaths).toEqual([A, C]);
    expect(s().activeFileTabPath).toBe(C);
    expect(host.destroy).not.toHaveBeenCalled();
  });

  it('keeps the shown tab while its save is refused by a conflict, and makes the conflict blocking', async () => {
    await loaded();
    s().setProblem({ kind: 'conflict', deleted: false });
    await closeFileTabAction(B);
    expect(CoreApi.closeFileTab).not.toHaveBeenCalled();
    expect(s().problem).toMatchObject({ kind: 'conflict', blocked: true });
    expect(s().fileTabPaths).toEqual([A, B, C]);
  });

  it('closing the last tab closes the window', async () => {
    tabs = [B];
    active = 0;
    await loaded();
    await closeFileTabAction(B);
    expect(s().fileTabPaths).toEqual([]);
    expect(s().doc).toBeNull();
    expect(host.destroy).toHaveBeenCalledTimes(1);
  });

  it('shows a failed close as “탭을 닫지 못했습니다” and keeps the tabs', async () => {
    await loaded();
    vi.mocked(CoreApi.closeFileTab).mockRejectedValue('파일 탭이 없다');
    await closeFileTabAction(A);
    expect(s().problem).toEqual({ kind: 'failed', message: '탭을 닫지 못했습니다: 파일 탭이 없다' });
    expect(s().fileTabPaths).toEqual([A, B, C]);
  });
});

describe('a file the core added to the window', () => {
  const D = '/home/u/d.md';

  it('is shown after the shown note was saved', async () => {
    await loaded();
    tabs.push(D);
    await onFileTabRequested(D);
    expect(CoreApi.save).toHaveBeenCalled();
    expect(s().doc).toEqual(doc('d.md', `text of ${D}`));
    expect(s().fileTabPaths).toEqual([A, B, C, D]);
    expect(s().activeFileTabPath).toBe(D);
  });

  it('only joins the strip while the shown note cannot be saved; the conflict is not made blocking', async () => {
    await loaded();
    s().setProblem({ kind: 'conflict', deleted: false });
    tabs.push(D);
    await onFileTabRequested(D);
    expect(CoreApi.activateFileTab).not.toHaveBeenCalled();
    expect(s().doc?.path).toBe('b.md');
    expect(s().fileTabPaths).toEqual([A, B, C, D]);
    expect(s().activeFileTabPath).toBe(B);
    expect(s().problem).toEqual({ kind: 'conflict', deleted: false });
  });
});
