import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { PrefKeys, readPref, writePref } from '../../app/preferences';
import { appStore } from '../../app/store';
import { doc, freshPage, listing } from '../../app/testing/core';
import { readSidePanelWidth } from '../panelLayout';
import { click, render, unmountAll } from '../testing';
import { SidePanel } from './SidePanel';
import { AttachmentsToggle, BacklinksToggle, OutlineToggle } from './toggles';

const s = () => appStore.getState();

beforeEach(() => {
  freshPage();
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1200 });
  s().setVault('/v', listing(['a.md', 'd/b.md']));
});

afterEach(() => unmountAll());

const panel = () => document.querySelector<HTMLElement>('[data-side-panel]')!;
const separator = () => panel().querySelector<HTMLElement>('[role="separator"]')!;
const tabs = () => [...panel().querySelectorAll<HTMLElement>('[role="tab"]')];
const panes = () => [...panel().querySelectorAll<HTMLElement>('[data-mf-side-pane]')].map((pane) => pane.dataset.mfSidePane);

function pointer(target: EventTarget, type: string, clientX: number): void {
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX }));
  });
}

describe('the side panel’s width', () => {
  it.each<[string | null, number, number]>([
    [null, 1200, 320],
    ['5000', 1200, 536],
    ['0', 1200, 320],
    ['-40', 1200, 320],
    ['넓게', 1200, 320],
    ['', 1200, 320],
    ['Infinity', 1200, 320],
    ['400.6', 1200, 401],
    ['5000', 1600, 800],
    ['100', 1200, 240],
  ])('stored %j in a window %d wide opens it %d wide', (stored, windowWidth, width) => {
    if (stored !== null) writePref(PrefKeys.sidePanelWidth, stored);
    expect(readSidePanelWidth(windowWidth)).toBe(width);
  });

  it('follows the separator to the left, stores the last width, and a double click forgets it', () => {
    render(<SidePanel referenceHeight={null} />);
    expect(panel().style.flex).toBe('0 3 320px');
    expect(separator().getAttribute('aria-label')).toBe('백링크 패널 너비 조절');
    expect(separator().title).toBe('끌어서 백링크 패널 너비 조절 (두 번 누르면 자동 너비)');
    pointer(separator(), 'pointerdown', 900);
    pointer(window, 'pointermove', 850);
    expect(panel().style.flex).toBe('0 3 370px');
    pointer(window, 'pointermove', 800);
    expect(readPref(PrefKeys.sidePanelWidth)).toBeNull();
    pointer(window, 'pointerup', 800);
    expect(panel().style.flex).toBe('0 3 420px');
    expect(panel().style.maxWidth).toBe('420px');
    expect(readPref(PrefKeys.sidePanelWidth)).toBe('420');
    // Far past the bounds the width stops at them.
    pointer(separator(), 'pointerdown', 800);
    pointer(window, 'pointermove', -2000);
    pointer(window, 'pointercancel', -2000);
    expect(readPref(PrefKeys.sidePanelWidth)).toBe('536');
    act(() => {
      separator().dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    expect(panel().style.flex).toBe('0 3 320px');
    expect(readPref(PrefKeys.sidePanelWidth)).toBeNull();
  });
});

describe('the side panel’s frame', () => {
  it('shows its four tabs, switches and stores the tab, and closes', () => {
    act(() => s().setSidePanelOpen(true));
    render(<SidePanel referenceHeight={null} />);
    expect(tabs().map((tab) => [tab.textContent, tab.getAttribute('aria-selected')])).toEqual([
      ['링크', 'true'],
      ['목차', 'false'],
      ['첨부', 'false'],
      ['첨삭', 'false'],
    ]);
    const shown = (): string[] =>
      ['backlinks', 'outline', 'attachments', 'annotations'].filter(
        (name) => panel().querySelector(`[data-mf-${name}-panel]`) !== null,
      );
    expect(shown()).toEqual(['backlinks']);
    for (const [index, name] of (['outline', 'attachments', 'annotations', 'backlinks'] as const).entries()) {
      click(tabs()[(index + 1) % 4]!);
      expect(s().sidePanelTab).toBe(name);
      expect(readPref(PrefKeys.sidePanelTab)).toBe(name);
      expect(shown()).toEqual([name]);
    }
    const close = panel().querySelector<HTMLElement>('[aria-label="패널 닫기"]')!;
    expect([close.textContent, close.title]).toEqual(['✕', '패널 닫기']);
    click(close);
    expect(s().sidePanelOpen).toBe(false);
    expect(readPref(PrefKeys.sidePanelOpen)).toBe('0');
  });

  it.each<[string, number | null, string | null, 'backlinks' | 'outline' | 'attachments' | 'annotations', string[]]>([
    ['the reference view on top with another note', 300, 'd/b.md', 'backlinks', ['reference', 'main']],
    ['… on the outline tab', 300, 'd/b.md', 'outline', ['reference', 'main']],
    ['… on the attachments tab', 300, 'd/b.md', 'attachments', ['main']],
    ['… on the annotations tab', 300, 'd/b.md', 'annotations', ['main']],
    ['the reference view on top showing the open note', 300, 'a.md', 'backlinks', ['main']],
    ['no reference note', 300, null, 'backlinks', ['main']],
    ['the reference view beside the editor', null, 'd/b.md', 'backlinks', ['main']],
  ])('with %s it has panes %j', (_, referenceHeight, reference, tab, expected) => {
    act(() => {
      s().setDoc(doc('a.md'));
      if (reference !== null) s().openReference(reference);
      s().setSidePanelTab(tab);
    });
    render(<SidePanel referenceHeight={referenceHeight} />);
    expect(panes()).toEqual(expected);
    if (expected.length === 2) {
      const [upper, lower] = [...panel().querySelectorAll<HTMLElement>('[data-mf-side-pane]')];
      // The divider stands level with the reference view's lower edge, below the 40 px header.
      expect(upper!.style.height).toBe('260px');
      expect(upper!.classList.contains('mf-reference-pane')).toBe(true);
      expect(upper!.textContent).toContain('참조b');
      expect(lower!.textContent).toContain('본문a');
    }
  });

  it('keeps the reference pane at least 96 px high', () => {
    act(() => {
      s().setDoc(doc('a.md'));
      s().openReference('d/b.md');
    });
    render(<SidePanel referenceHeight={100} />);
    expect(panel().querySelector<HTMLElement>('[data-mf-side-pane="reference"]')!.style.height).toBe('96px');
  });
});

describe('the side panel’s toggles', () => {
  const buttons = () =>
    ['백링크 패널 토글', '문서 목차 열기', '첨부 파일 패널 토글'].map(
      (label) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`)!,
    );
  const pressed = () => buttons().map((button) => button.getAttribute('aria-pressed'));

  it('open the panel on their tab, switch tabs while it is open, and close it from the pressed one', () => {
    render(
      <>
        <BacklinksToggle />
        <OutlineToggle />
        <AttachmentsToggle />
      </>,
    );
    expect(pressed()).toEqual(['false', 'false', 'false']);
    click(buttons()[1]!);
    expect([s().sidePanelOpen, s().sidePanelTab]).toEqual([true, 'outline']);
    expect(pressed()).toEqual(['false', 'true', 'false']);
    click(buttons()[0]!);
    expect([s().sidePanelOpen, s().sidePanelTab]).toEqual([true, 'backlinks']);
    click(buttons()[1]!);
    expect(pressed()).toEqual(['false', 'true', 'false']);
    click(buttons()[1]!);
    expect([s().sidePanelOpen, s().sidePanelTab]).toEqual([false, 'outline']);
    expect(pressed()).toEqual(['false', 'false', 'false']);
    click(buttons()[2]!);
    expect([s().sidePanelOpen, s().sidePanelTab]).toEqual([true, 'attachments']);
    expect(buttons()[2]!.title).toBe('현재 노트 폴더의 첨부 파일');
  });

  it.each<[string, () => void, string, string]>([
    ['no backlinks counted yet', () => undefined, '…', '백링크 세는 중'],
    [
      'the open note’s backlinks',
      () => s().setBacklinks({ path: 'a.md', items: [{ path: 'd/b.md', links: 1, lines: [] }] }),
      '1',
      '이 노트를 가리키는 노트 1개 (백링크)',
    ],
    ['none', () => s().setBacklinks({ path: 'a.md', items: [] }), '0', '이 노트를 가리키는 노트 0개 (백링크)'],
    [
      'another note’s (the reference note’s) backlinks',
      () => s().setBacklinks({ path: 'd/b.md', items: [{ path: 'a.md', links: 1, lines: [] }] }),
      '…',
      '백링크 세는 중',
    ],
  ])('the backlinks toggle with %s shows %j', (_, arrange, text, title) => {
    act(() => {
      s().setDoc(doc('a.md'));
      arrange();
    });
    render(<BacklinksToggle />);
    expect(buttons()[0]!.textContent).toBe(text);
    expect(buttons()[0]!.title).toBe(title);
  });
});
