import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../app/core';
import { host } from '../app/host';
import * as vault from '../app/vault';
import { NewVaultDialog, newVaultPath } from './NewVaultDialog';
import { click, press, render, settle, type, unmountAll } from './testing';

beforeEach(() => {
  vi.restoreAllMocks();
});

afterEach(unmountAll);

function parts(container: HTMLElement) {
  const buttons = [...container.querySelectorAll('button')];
  return {
    form: container.querySelector('form')!,
    input: container.querySelector('input')!,
    change: buttons.find((b) => b.textContent === '바꾸기…')!,
    cancel: buttons.find((b) => b.textContent === '취소')!,
    submit: container.querySelector<HTMLButtonElement>('button[type="submit"]')!,
    preview: () => container.querySelector('.bg-mf-code')?.lastElementChild?.textContent ?? null,
    error: () => container.querySelector('[role="alert"]')?.textContent ?? null,
  };
}

describe('newVaultPath', () => {
  it.each([
    ['/home/u/Documents', '  내 서재 ', '/home/u/Documents/내 서재'],
    ['/home/u/Documents/', '내 서재', '/home/u/Documents/내 서재'],
    ['/home/u/Documents//', 'a', '/home/u/Documents/a'],
    ['C:\\Users\\u\\', 'a', 'C:\\Users\\u/a'],
  ])('%j and %j make %j', (location, name, path) => {
    expect(newVaultPath(location, name)).toBe(path);
  });
});

describe('NewVaultDialog', () => {
  it('starts with the kind’s title and name, selected, and the suggested place', async () => {
    vi.spyOn(CoreApi, 'starterPlace').mockResolvedValue('/home/u/Documents');
    const view = render(<NewVaultDialog kind="tour" onClose={() => undefined} />);
    const p = parts(view.container);
    expect(p.form.getAttribute('role')).toBe('dialog');
    expect(p.form.getAttribute('aria-label')).toBe('둘러보기 서재 만들기');
    expect(p.input.value).toBe('orvane 둘러보기');
    expect([p.input.selectionStart, p.input.selectionEnd]).toEqual([0, 'orvane 둘러보기'.length]);
    expect(view.container.textContent).toContain('위치를 골라 주세요');
    expect(p.submit.disabled).toBe(true);
    await settle();
    expect(p.preview()).toBe('/home/u/Documents/orvane 둘러보기');
    expect(p.submit.disabled).toBe(false);
    expect(p.submit.textContent).toBe('만들기');
  });

  it('keeps a place chosen before the suggestion arrives', async () => {
    let answer: (place: string | null) => void = () => undefined;
    vi.spyOn(CoreApi, 'starterPlace').mockReturnValue(new Promise((resolve) => (answer = resolve)));
    vi.spyOn(host, 'chooseFolder').mockResolvedValue('/mnt/sync');
    const view = render(<NewVaultDialog kind="fresh" onClose={() => undefined} />);
    const p = parts(view.container);
    click(p.change);
    await settle();
    answer('/home/u/Documents');
    await settle();
    expect(host.chooseFolder).toHaveBeenCalledWith('서재 폴더를 만들 위치 고르기', null);
    expect(p.preview()).toBe('/mnt/sync/내 서재');
  });

  it('opens the folder chooser at the current location', async () => {
    vi.spyOn(CoreApi, 'starterPlace').mockResolvedValue('/home/u/Documents');
    const choose = vi.spyOn(host, 'chooseFolder').mockResolvedValue('/mnt/sync');
    const view = render(<NewVaultDialog kind="fresh" onClose={() => undefined} />);
    await settle();
    const p = parts(view.container);
    click(p.change);
    await settle();
    click(p.change);
    await settle();
    expect(choose.mock.calls).toEqual([
      ['서재 폴더를 만들 위치 고르기', '/home/u/Documents'],
      ['서재 폴더를 만들 위치 고르기', '/mnt/sync'],
    ]);
  });

  it('hides the preview and disables the button for a blank name', async () => {
    vi.spyOn(CoreApi, 'starterPlace').mockResolvedValue('/home/u');
    const view = render(<NewVaultDialog kind="fresh" onClose={() => undefined} />);
    await settle();
    const p = parts(view.container);
    type(p.input, '   ');
    expect(p.preview()).toBeNull();
    expect(p.submit.disabled).toBe(true);
  });

  it('sends the name as typed, shows the core’s text and keeps the values', async () => {
    vi.spyOn(CoreApi, 'starterPlace').mockResolvedValue('/home/u');
    const create = vi.spyOn(vault, 'createStarterVaultAction').mockResolvedValue('고른 위치에 “ 노트 ” 폴더가 이미 있습니다.');
    const onClose = vi.fn();
    const view = render(<NewVaultDialog kind="fresh" onClose={onClose} />);
    await settle();
    const p = parts(view.container);
    type(p.input, ' 노트 ');
    expect(p.preview()).toBe('/home/u/노트');
    click(p.submit);
    await settle();
    expect(create).toHaveBeenCalledWith('/home/u', ' 노트 ', 'fresh');
    expect(p.error()).toBe('고른 위치에 “ 노트 ” 폴더가 이미 있습니다.');
    expect(onClose).not.toHaveBeenCalled();
    type(p.input, '노트2');
    expect(p.error()).toBeNull();
  });

  it('ignores a second submit, Escape and the backdrop while creating, and closes when done', async () => {
    vi.spyOn(CoreApi, 'starterPlace').mockResolvedValue('/home/u');
    let finish: (answer: string | null) => void = () => undefined;
    const create = vi
      .spyOn(vault, 'createStarterVaultAction')
      .mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const onClose = vi.fn();
    const view = render(<NewVaultDialog kind="fresh" onClose={onClose} />);
    await settle();
    const p = parts(view.container);
    click(p.submit);
    await settle();
    expect(p.submit.textContent).toBe('만드는 중…');
    expect([p.submit.disabled, p.cancel.disabled, p.change.disabled]).toEqual([true, true, true]);
    p.form.requestSubmit();
    press(p.input, 'Escape');
    click(p.form.parentElement!);
    expect(create).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    finish(null);
    await settle();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape and on a press on the backdrop, not inside the box', async () => {
    vi.spyOn(CoreApi, 'starterPlace').mockRejectedValue('x');
    const onClose = vi.fn();
    const view = render(<NewVaultDialog kind="fresh" onClose={onClose} />);
    await settle();
    const p = parts(view.container);
    click(p.form);
    expect(onClose).not.toHaveBeenCalled();
    press(p.input, 'Escape');
    click(p.form.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(view.container.textContent).toContain('위치를 골라 주세요');
  });
});
