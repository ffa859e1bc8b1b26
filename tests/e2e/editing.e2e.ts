// The everyday road in the real program: open a vault, click a note, type Korean and
// find it on disk a second after the last keystroke; switch notes before the
// autosave; another program changes or deletes the open note; close the window with
// unsaved text.

import { spawnSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { e2e, programOf, type AppUnderTest } from './harness';
import {
  bannerText,
  editorText,
  newVaultAtPlaces,
  openFromExplorer,
  openVault,
  readNote,
  row,
  saveState,
  selenium,
  sleep,
  statusText,
  typeAtEnd,
  waitForDisk,
  waitUntil,
  writeNotes,
} from './page';

const { By, Key } = selenium;

// Asks the program's windows to close as a window manager does (WM_DELETE_WINDOW), so
// that the page gets its close request; the driver's own close destroys the window.
const closeRequestScript = String.raw`
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XGetWMProtocols.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_int)]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int), ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong), ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
d = x.XOpenDisplay(None)
pid_atom = x.XInternAtom(d, b'_NET_WM_PID', 0)
protocols = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
delete = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
x.XQueryTree(d, x.XDefaultRootWindow(d), ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
sent = 0
for i in range(count.value):
    w = children[i]
    kind, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x.XGetWindowProperty(d, w, pid_atom, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) != 0 or n.value != 1:
        continue
    if ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] != int(sys.argv[1]):
        continue
    listed, listed_count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_int()
    if not x.XGetWMProtocols(d, w, ctypes.byref(listed), ctypes.byref(listed_count)):
        continue
    if delete not in [listed[j] for j in range(listed_count.value)]:
        continue
    event = Event()
    event.xclient.type = 33
    event.xclient.window = w
    event.xclient.message_type = protocols
    event.xclient.format = 32
    event.xclient.data[0] = delete
    x.XSendEvent(d, w, 0, 0, ctypes.byref(event))
    sent += 1
x.XFlush(d)
print(sent)
`;

function requestClose(app: AppUnderTest): void {
  const { display: env, pid } = programOf(app.dataHome);
  const done = spawnSync('/usr/bin/python3', ['-c', closeRequestScript, String(pid)], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
  });
  if (done.status !== 0 || Number(done.stdout.trim()) < 1) {
    throw new Error(`no close request was sent: ${done.stdout} ${done.stderr}`);
  }
}

function programRunning(app: AppUnderTest): boolean {
  try {
    programOf(app.dataHome);
    return true;
  } catch {
    return false;
  }
}

describe('editing notes in the real window', () => {
  e2e('a note clicked in the explorer takes Korean typing and is saved a second later', async (app) => {
    writeNotes(app.vault, { '첫 노트.md': '# 제목\n첫 줄', 'folder/둘째.md': '둘째' });
    await openVault(app);
    await openFromExplorer(app, '첫 노트.md');
    const typedAt = Date.now();
    await typeAtEnd(app.driver, Key.ENTER, '한글로 적은 둘째 줄');
    await waitUntil('"저장됨"', async () => ((await saveState(app.driver)) === '저장됨' ? true : undefined));
    // Nothing is written before the second after the last keystroke.
    expect(Date.now() - typedAt).toBeGreaterThanOrEqual(1000);
    await waitForDisk(app.vault, '첫 노트.md', '# 제목\n첫 줄\n한글로 적은 둘째 줄');
  });
  e2e('a fresh starter vault opens with its first note in the editor', async (app) => {
    const driver = app.driver;
    const { dialog, places } = await newVaultAtPlaces(app);
    await dialog.findElement(By.xpath('.//button[normalize-space(.)="만들기"]')).click();
    const root = path.join(places, '내 서재');
    const first = '처음 읽어 주세요.md';
    await waitUntil('the starter vault', () => (fs.existsSync(path.join(root, first)) ? true : undefined));
    const expected = fs.readFileSync(path.join(root, first), 'utf8');
    // A long note: the editor draws the lines in view, the start of the text.
    await waitUntil('the first note in the editor', async () => {
      const shown = await editorText(driver);
      return shown.length > 20 && expected.startsWith(shown) ? true : undefined;
    });
    expect(await driver.findElement(row(first)).getAttribute('aria-current')).toBe('page');
    expect(await statusText(driver)).toContain(first);
  });

  e2e('switching notes before the autosave keeps each note’s own text', async (app) => {
    writeNotes(app.vault, { 'A.md': '에이', 'B.md': '비' });
    await openVault(app);
    await openFromExplorer(app, 'A.md');
    await typeAtEnd(app.driver, ' 에이에 쓴 글');
    // At once, well before the second of the autosave is up.
    await app.driver.findElement(row('B.md')).click();
    await waitUntil('B in the editor', async () => ((await editorText(app.driver)) === '비' ? true : undefined));
    await waitForDisk(app.vault, 'A.md', '에이 에이에 쓴 글');
    // Past the autosave of A: nothing of A reaches B.
    await sleep(1500);
    expect(readNote(app.vault, 'B.md')).toBe('비');
    expect(readNote(app.vault, 'A.md')).toBe('에이 에이에 쓴 글');
    await typeAtEnd(app.driver, ' 비에 쓴 글');
    await waitForDisk(app.vault, 'B.md', '비 비에 쓴 글');
    expect(readNote(app.vault, 'A.md')).toBe('에이 에이에 쓴 글');
  });

  e2e('an untouched note changed by another program reloads in place, without a banner', async (app) => {
    writeNotes(app.vault, { '바뀌는 노트.md': '처음 글' });
    await openVault(app);
    await openFromExplorer(app, '바뀌는 노트.md');
    fs.writeFileSync(path.join(app.vault, '바뀌는 노트.md'), '다른 프로그램이 고친 글');
    await waitUntil('the new text in the editor', async () =>
      (await editorText(app.driver)) === '다른 프로그램이 고친 글' ? true : undefined,
    );
    expect(await bannerText(app.driver)).toBeNull();
    expect(await statusText(app.driver)).not.toContain('다른 곳에서 파일이 바뀌었습니다');
  });

  e2e('a note changed elsewhere while it has unsaved edits shows the conflict banner', async (app) => {
    writeNotes(app.vault, { '충돌.md': '처음 글' });
    await openVault(app);
    await openFromExplorer(app, '충돌.md');
    await typeAtEnd(app.driver, ' 내가 쓴 글');
    fs.writeFileSync(path.join(app.vault, '충돌.md'), '다른 곳의 글');
    const banner = await waitUntil('the conflict banner', () => bannerText(app.driver).then((t) => t ?? undefined));
    expect(banner).toContain('다른 곳에서 이 노트가 바뀌었습니다.');
    expect(await statusText(app.driver)).toContain('저장하지 않았습니다. 글 위의 안내를 보세요.');
    // Nothing was written over the other version.
    expect(readNote(app.vault, '충돌.md')).toBe('다른 곳의 글');
    // Keeping my version writes it.
    await app.driver.findElement(By.xpath('//*[@data-mf-problem-banner]//button[normalize-space(.)="내 버전으로 저장"]')).click();
    await waitForDisk(app.vault, '충돌.md', '처음 글 내가 쓴 글');
    await waitUntil('the banner to go', async () => ((await bannerText(app.driver)) === null ? true : undefined));
  });

  e2e('a note deleted by another program while the program runs becomes a deleted conflict', async (app) => {
    writeNotes(app.vault, { '지워질 노트.md': '곧 지워질 글', '남는 노트.md': '남는 글' });
    await openVault(app);
    await openFromExplorer(app, '지워질 노트.md');
    fs.rmSync(path.join(app.vault, '지워질 노트.md'));
    const banner = await waitUntil(
      'the deleted-note banner',
      () => bannerText(app.driver).then((t) => t ?? undefined),
      20_000,
    );
    expect(banner).toContain('다른 곳에서 이 노트가 지워졌습니다.');
    expect(await editorText(app.driver)).toBe('곧 지워질 글');
    // "내 버전으로 다시 만들기" writes the note anew.
    await app.driver.findElement(By.xpath('//*[@data-mf-problem-banner]//button[normalize-space(.)="내 버전으로 다시 만들기"]')).click();
    await waitForDisk(app.vault, '지워질 노트.md', '곧 지워질 글');
  });

  e2e('closing the window with unsaved text saves it first', async (app) => {
    writeNotes(app.vault, { '닫기 전.md': '처음' });
    await openVault(app);
    await openFromExplorer(app, '닫기 전.md');
    await typeAtEnd(app.driver, ' 닫기 직전에 쓴 글');
    await waitUntil('the typed text', async () =>
      (await editorText(app.driver)) === '처음 닫기 직전에 쓴 글' ? true : undefined,
    );
    expect(readNote(app.vault, '닫기 전.md')).toBe('처음');
    requestClose(app);
    await waitForDisk(app.vault, '닫기 전.md', '처음 닫기 직전에 쓴 글');
    await waitUntil('the program to end', () => (programRunning(app) ? undefined : true));
  });
  e2e('no autosave while an input method is composing; the save follows its end', async (app) => {
    writeNotes(app.vault, { '조합.md': '처음' });
    await openVault(app);
    await openFromExplorer(app, '조합.md');
    await typeAtEnd(app.driver, ' 한');
    // No driver produces a real composition: its DOM events stand in for the input method.
    await app.driver.executeScript(
      'document.querySelector(".cm-content").dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true, data: "" }));',
    );
    await sleep(2500);
    expect(readNote(app.vault, '조합.md')).toBe('처음');
    await app.driver.executeScript(
      'document.querySelector(".cm-content").dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: "" }));',
    );
    await waitForDisk(app.vault, '조합.md', '처음 한');
  });
});
