import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { host, isFileWindow, onFocusChanged, onCloseRequested, windowLabel } from './host';
import { installFakeFetch, type FakeFetch } from '../test/fakeFetch';

let net: FakeFetch;

beforeEach(() => {
  net = installFakeFetch();
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__mirefolioWindow;
});

describe('host operations', () => {
  it.each<[string, () => Promise<unknown>, string, string]>([
    ['windowState', () => host.windowState(), 'window_state', '{}'],
    ['monitors', () => host.monitors(), 'monitors', '{}'],
    ['show', () => host.show(), 'show', '{}'],
    ['focus', () => host.focus(), 'focus', '{}'],
    ['maximize', () => host.maximize(), 'maximize', '{}'],
    ['setSize', () => host.setSize(1200, 820, 'inner'), 'set_size', '{"width":1200,"height":820,"kind":"inner"}'],
    ['setPosition', () => host.setPosition(-8, 40), 'set_position', '{"x":-8,"y":40}'],
    ['setBackground', () => host.setBackground(1, 2, 3), 'set_background', '{"r":1,"g":2,"b":3}'],
    ['setTheme', () => host.setTheme(null), 'set_theme', '{"theme":null}'],
    ['destroy', () => host.destroy(), 'destroy', '{}'],
    [
      'chooseFile',
      () => host.chooseFile('Markdown 파일 열기', [{ name: 'Markdown', extensions: ['md', 'markdown'] }]),
      'choose_file',
      '{"title":"Markdown 파일 열기","filters":[{"name":"Markdown","extensions":["md","markdown"]}]}',
    ],
    ['chooseFolder', () => host.chooseFolder('서재 폴더 열기'), 'choose_folder', '{"title":"서재 폴더 열기"}'],
    [
      'chooseFolder',
      () => host.chooseFolder('서재 폴더를 만들 위치 고르기', '/home/u/문서'),
      'choose_folder',
      '{"title":"서재 폴더를 만들 위치 고르기","start":"/home/u/문서"}',
    ],
    ['openUrl', () => host.openUrl('https://a.example/'), 'open_url', '{"url":"https://a.example/"}'],
    ['print', () => host.print(), 'print', '{}'],
  ])('%s posts to /host/%s', async (_member, run, op, body) => {
    const result = run();
    expect(net.last().url).toBe(`/host/${op}`);
    expect(net.last().init.body).toBe(body);
    expect(net.last().headers['content-type']).toBe('application/json');
    net.last().respond(200, 'null');
    await expect(result).resolves.toBeNull();
  });

  it('answers a chosen path and rejects with the shell text', async () => {
    const chosen = host.chooseFolder('서재 폴더 열기');
    net.last().respond(200, '"/home/u/서재"');
    await expect(chosen).resolves.toBe('/home/u/서재');
    const refused = host.openUrl('file:///etc/passwd');
    net.last().respond(400, '열 수 없는 주소입니다: file:///etc/passwd');
    await expect(refused).rejects.toBe('열 수 없는 주소입니다: file:///etc/passwd');
  });

  it('does not log host operations as commands', async () => {
    const result = host.show();
    net.last().respond(400, 'Host operation show not found');
    await result.catch(() => undefined);
    expect(net.logs).toEqual([]);
  });
});

describe('window label', () => {
  it.each([
    [undefined, 'main', false],
    ['main', 'main', false],
    ['file-3', 'file-3', true],
  ])('label %s reads as %s (file window: %s)', (label, read, fileWindow) => {
    if (label) window.__mirefolioWindow = Object.freeze({ label });
    expect(windowLabel()).toBe(read);
    expect(isFileWindow()).toBe(fileWindow);
  });
});

describe('window events', () => {
  it('hand the close request and the focus flag to their handlers', () => {
    net.answer = () => [200, 'null'];
    const seen: unknown[] = [];
    const stopClose = onCloseRequested(() => seen.push('close'));
    onFocusChanged((focused) => seen.push(focused));
    window.__mirefolio!.dispatch('window-close-requested', 'null');
    window.__mirefolio!.dispatch('window-focus-changed', '{"focused":false}');
    stopClose();
    window.__mirefolio!.dispatch('window-close-requested', 'null');
    expect(seen).toEqual(['close', false]);
  });
});
