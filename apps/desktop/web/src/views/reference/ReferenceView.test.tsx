import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from '../../app/core';
import { setActiveEditor } from '../../app/editorBridge';
import * as fileActions from '../../app/fileActions';
import * as navigation from '../../app/navigation';
import { appStore } from '../../app/store';
import { doc, flush, freshPage, listing } from '../../app/testing/core';
import type { OpenedDocument } from '../../app/types';
import { HostedEditor } from '../../editor/hostedEditor';
import { click, render, settle, unmountAll } from '../testing';
import { REFERENCE_NO_NOTE, REFERENCE_READ_FAILED, ReferenceView } from './ReferenceView';

const s = () => appStore.getState();
const shownText = () =>
  EditorView.findFromDOM(document.querySelector('[data-mf-reference] .cm-editor') as HTMLElement)!.state.doc.toString();
const referenceView = () => EditorView.findFromDOM(document.querySelector('[data-mf-reference] .cm-editor') as HTMLElement)!;
const tabs = () =>
  [...document.querySelectorAll<HTMLElement>('[aria-label="참조 탭"] [role="tab"]')].map(
    (tab) => `${tab.getAttribute('aria-selected') === 'true' ? '>' : ' '}${tab.textContent}`,
  );
const button = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('[data-mf-reference] button')].find(
    (entry) => entry.getAttribute('aria-label') === label || entry.textContent === label,
  )!;

let reads: string[];
let answers: Map<string, (doc: OpenedDocument) => void>;

function renderView(onToggleLayout = () => undefined) {
  return render(<ReferenceView width={320} height={240} layout="side" onToggleLayout={onToggleLayout} />);
}

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'b.md', 'c.md', 'open.md']));
  reads = [];
  answers = new Map();
  vi.spyOn(CoreApi, 'readDocumentSnapshot').mockImplementation(async (path) => {
    reads.push(path);
    return doc(path, `# ${path}\n\n본문 ${path}\n`);
  });
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(unmountAll);

describe('the reference view', () => {
  it('without tabs shows the open note as saved; "본문에서 열기" is disabled; without a note it says how to open one', async () => {
    const view = renderView();
    await settle();
    expect(view.container.textContent).toContain(REFERENCE_NO_NOTE);
    expect(document.querySelector('[aria-label="참조 탭"]')!.textContent).toBe('참조');
    act(() => s().setDoc(doc('open.md', '편집 중')));
    await settle();
    expect(shownText()).toBe('# open.md\n\n본문 open.md\n');
    expect(button('본문에서 열기').disabled).toBe(true);
    expect(button('본문에서 열기').title).toBe('본문에 열려 있는 노트입니다');
    expect(view.container.textContent).not.toContain(REFERENCE_NO_NOTE);
  });

  it('shows the active tab; tabs switch, close, close with the middle button without activating, and offer a menu', async () => {
    const open = vi.spyOn(navigation, 'openNote').mockResolvedValue();
    s().setReferenceTabs(['a.md', 'b.md', 'c.md'], 'a.md');
    renderView();
    await settle();
    expect(tabs()).toEqual(['>a', ' b', ' c']);
    expect(shownText()).toContain('본문 a.md');
    expect(button('본문에서 열기').disabled).toBe(false);
    click(document.querySelectorAll<HTMLElement>('[role="tab"]')[1]!);
    await settle();
    expect(tabs()).toEqual([' a', '>b', ' c']);
    expect(shownText()).toContain('본문 b.md');

    const third = document.querySelectorAll<HTMLElement>('[role="tab"]')[2]!.parentElement!;
    act(() => {
      third.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 1 }));
    });
    expect(tabs()).toEqual([' a', '>b']);

    click(button('b 탭 닫기'));
    expect(tabs()).toEqual(['>a']);

    act(() => {
      document
        .querySelector('[role="tab"]')!
        .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
    });
    const entries = [...document.querySelectorAll<HTMLElement>('[role="menu"] [data-mf-menu-entry]')];
    expect(entries.map((entry) => entry.textContent)).toEqual(['본문에서 열기 (고치기)', '탭 닫기']);
    click(entries[0]!);
    expect(open).toHaveBeenCalledWith('a.md');
    expect(document.querySelector('[role="menu"]')).toBeNull();
  });

  it('returns to a tab whose note did not change without reading it; reads it again when the listing shows a change', async () => {
    s().setReferenceTabs(['a.md', 'b.md'], 'a.md');
    renderView();
    await settle();
    const view = referenceView();
    act(() => view.dispatch({ selection: EditorSelection.cursor(5) }));
    act(() => s().setReferencePath('b.md'));
    await settle();
    act(() => s().setReferencePath('a.md'));
    await settle();
    expect(reads).toEqual(['a.md', 'b.md']);
    expect(referenceView().state.selection.main.head).toBe(5);

    act(() => s().touchFile('a.md', 99));
    await settle();
    expect(reads).toEqual(['a.md', 'b.md', 'a.md']);
    // A tab no longer listed loses its kept state: shown again, it is read again.
    act(() => s().setReferenceTabs(['a.md'], 'a.md'));
    act(() => s().setReferenceTabs(['a.md', 'b.md'], 'b.md'));
    await settle();
    expect(reads).toEqual(['a.md', 'b.md', 'a.md', 'b.md']);
  });

  it('a slow read of a tab already left never replaces the one shown; a failed read says so', async () => {
    vi.mocked(CoreApi.readDocumentSnapshot).mockImplementation(
      (path) =>
        new Promise((resolve, reject) => {
          reads.push(path);
          if (path === 'c.md') reject('파일이나 폴더가 없습니다: c.md');
          else answers.set(path, resolve);
        }),
    );
    s().setReferenceTabs(['a.md', 'b.md', 'c.md'], 'a.md');
    const rendered = renderView();
    await settle();
    act(() => s().setReferencePath('b.md'));
    await settle();
    answers.get('b.md')!(doc('b.md', 'b의 글'));
    await settle();
    answers.get('a.md')!(doc('a.md', 'a의 글'));
    await settle();
    expect(shownText()).toBe('b의 글');
    act(() => s().setReferencePath('c.md'));
    await settle();
    expect(rendered.container.textContent).toContain(REFERENCE_READ_FAILED);
    expect(shownText()).toBe('');
    expect(tabs()).toEqual([' a', ' b', '>c']);
  });

  it('scrolls to a requested heading once the note’s text is there, and gives up after 20 tries', async () => {
    vi.useFakeTimers();
    try {
      let answer: (doc: OpenedDocument) => void = () => undefined;
      vi.mocked(CoreApi.readDocumentSnapshot).mockImplementation(() => new Promise((resolve) => (answer = resolve)));
      s().setReferenceTabs(['a.md'], 'a.md');
      s().setReferenceHeading({ path: 'a.md', heading: '둘째' });
      renderView();
      await act(async () => vi.advanceTimersByTime(500));
      expect(s().referenceHeading).not.toBeNull();
      answer(doc('a.md', '# 첫째\n\n본문\n\n## 둘째\n'));
      await settle();
      await act(async () => vi.advanceTimersByTime(100));
      expect(s().referenceHeading).toBeNull();

      act(() => s().setReferenceHeading({ path: 'a.md', heading: '없는 제목' }));
      await act(async () => vi.advanceTimersByTime(100 * 19));
      expect(s().referenceHeading).not.toBeNull();
      await act(async () => vi.advanceTimersByTime(100));
      expect(s().referenceHeading).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('quotes its selection into the open note with the source and the heading above it; the open note itself has no source', async () => {
    vi.mocked(CoreApi.readDocumentSnapshot).mockResolvedValue(doc('a.md', '# 장\n\n인용할 글\n'));
    vi.spyOn(CoreApi, 'wikilinkTarget').mockResolvedValue('a');
    const editor = new EditorView({ doc: '앞\n', parent: document.body.appendChild(document.createElement('div')) });
    setActiveEditor(new HostedEditor(editor));
    s().setDoc(doc('open.md', '앞\n'));
    s().setReferenceTabs(['a.md'], 'a.md');
    renderView();
    await settle();
    act(() => referenceView().dispatch({ selection: { anchor: 5, head: 10 } }));
    click(button('인용'));
    await flush();
    expect(editor.state.doc.toString()).toBe('> 인용할 글\n> — [[a#장]]\n\n앞\n');
    expect(s().saveState).toBe('editing');

    vi.mocked(CoreApi.wikilinkTarget).mockRejectedValue('열린 서재가 없다');
    act(() => referenceView().contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 'E', ctrlKey: true, shiftKey: true, bubbles: true })));
    await flush();
    expect(editor.state.doc.toString().startsWith('> 인용할 글\n> — [[a#장]]\n\n> 인용할 글\n> — [[a#장]]\n\n')).toBe(true);
    editor.destroy();
  });

  it('the buttons: "+" opens quick open for a tab, the layout switch, a new note from the shown one', async () => {
    const start = vi.spyOn(fileActions, 'startNewNote').mockImplementation(() => undefined);
    const toggle = vi.fn();
    s().setReferenceTabs(['a.md'], 'a.md');
    renderView(toggle);
    await settle();
    click(button('참조 탭 더하기'));
    expect([s().quickOpen, s().quickOpenReference]).toEqual([true, true]);
    click(button('참조 창을 본문 위에 두기'));
    expect(toggle).toHaveBeenCalledTimes(1);
    click(button('새 노트'));
    expect(start).toHaveBeenCalledWith('a.md');
  });
});
