import { afterEach, describe, expect, it, vi } from 'vitest';
import { ChangeSet, Compartment, EditorState, type Extension } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { editorExtensions, modeExtensions } from './assembly';
import { attachFileFacet } from './facets';
import {
  droppedFileLink,
  filePasteDrop,
  mapInsertRange,
  pasteTextHook,
  urlOverSelection,
  urlPaste,
  type StoreFile,
} from './pasteDrop';
import { destroyViews, makeView } from './testing';

afterEach(destroyViews);

// Scrolling the insert into view measures text, which jsdom cannot.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;

const settle = async (): Promise<void> => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

const file = (name: string, type = ''): File => new File(['x'], name, { type });

interface Clipboard {
  files?: File[];
  text?: Record<string, string>;
}

function transfer({ files = [], text = {} }: Clipboard) {
  return {
    files,
    types: [...Object.keys(text), ...(files.length > 0 ? ['Files'] : [])],
    getData: (type: string) => text[type] ?? '',
  };
}

/** Sends a paste as the browser does (the editor's own paste inserts the plain text when no handler takes it). */
function paste(view: EditorView, clipboard: Clipboard): void {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: transfer(clipboard) });
  view.contentDOM.dispatchEvent(event);
}

function drop(view: EditorView, files: File[], at: number | null): void {
  vi.spyOn(view, 'posAtCoords').mockReturnValue(at as number);
  const event = new Event('drop', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: transfer({ files }) });
  view.contentDOM.dispatchEvent(event);
}

// Stores every file under its own name, except those named "bad…", after a tick.
const storeByName: StoreFile = async (stored) => {
  await Promise.resolve();
  if (stored.name.startsWith('bad')) throw new Error('refused');
  return `첨부/${stored.name}`;
};

const slot = new Compartment();
const modeExtensionsSlot = (): Extension => slot.of(modeExtensions('editing'));

function view(doc: string, anchor: number, head = anchor, extensions: Extension = filePasteDrop(storeByName)) {
  const editor = makeView(doc, extensions);
  editor.dispatch({ selection: { anchor, head } });
  return editor;
}

describe('droppedFileLink', () => {
  it.each([
    ['a picture by its type', { name: 'shot', type: 'image/png' }, 'a/shot', '![shot](<a/shot>)'],
    ['a picture by its name, type in capitals', { name: '사진.JPEG', type: '' }, '사진.JPEG', '![사진](<사진.JPEG>)'],
    ['an svg is a picture by name only', { name: 'd.svg', type: 'image/svg+xml' }, 'd.svg', '![d](<d.svg>)'],
    ['the alt loses brackets and the last extension', { name: ' [a] b.tar.png', type: '' }, 'x.png', '![a b.tar](<x.png>)'],
    ['a name that is only an extension', { name: '.png', type: '' }, 'image-1.png', '![image](<image-1.png>)'],
    ['a file keeps its whole name as the label', { name: '보고서 [최종].pdf', type: 'application/pdf' }, 'r.pdf', '[보고서 최종.pdf](<r.pdf>)'],
    ['a label of brackets only takes the target\'s last part', { name: '[]', type: '' }, 'f/g/h.bin', '[h.bin](<f/g/h.bin>)'],
    ['nothing at all gives "file"', { name: ' ', type: '' }, 'f/', '[file](<f/>)'],
    ['the target is not escaped', { name: 'a b.txt', type: 'text/plain' }, '../그 림/a b.txt', '[a b.txt](<../그 림/a b.txt>)'],
  ])('%s', (_name, input, target, expected) => {
    expect(droppedFileLink(input, target)).toBe(expected);
  });
});

describe('urlOverSelection', () => {
  it.each([
    ['an address over a word', 'https://a.kr/x', '글', '[글](https://a.kr/x)'],
    ['trimmed, any letter case', '  HTTP://a.kr \n', '글', '[글](HTTP://a.kr)'],
    ['parentheses put the address in angle brackets', 'https://a.kr/x_(y)', '글', '[글](<https://a.kr/x_(y)>)'],
    ['two words are not one address', 'https://a.kr b', '글', null],
    ['another scheme', 'ftp://a.kr', '글', null],
    ['nothing selected', 'https://a.kr', '', null],
    ['a selection over two lines', 'https://a.kr', '한\n줄', null],
    ['a selection that is itself an address', 'https://a.kr', ' https://b.kr', null],
  ])('%s', (_name, pasted, selected, expected) => {
    expect(urlOverSelection(pasted, selected)).toBe(expected);
  });
});

describe('mapInsertRange', () => {
  const doc = '0123456789';
  const changes = (spec: { from: number; to?: number; insert?: string }[]) => ChangeSet.of(spec, doc.length);
  it.each([
    ['a point after typing before it moves', { from: 5, to: 5 }, [{ from: 1, insert: 'ab' }], { from: 7, to: 7 }],
    ['typing at a point stays after it', { from: 5, to: 5 }, [{ from: 5, insert: 'ab' }], { from: 5, to: 5 }],
    ['a point keeps its place when one side is deleted', { from: 5, to: 5 }, [{ from: 3, to: 5 }], { from: 3, to: 3 }],
    ['a point inside a deletion is gone', { from: 5, to: 5 }, [{ from: 4, to: 6 }], null],
    ['a range shrinks with part of its text', { from: 2, to: 6 }, [{ from: 3, to: 4 }], { from: 2, to: 5 }],
    ['typing at a range\'s edges stays outside it', { from: 2, to: 6 }, [{ from: 2, insert: 'a' }, { from: 6, insert: 'b' }], { from: 3, to: 7 }],
    ['a range whose text was replaced is gone', { from: 2, to: 6 }, [{ from: 2, to: 6, insert: 'x' }], null],
    ['a range deleted in two pieces is gone', { from: 2, to: 6 }, [{ from: 1, to: 3 }, { from: 3, to: 7 }], null],
  ])('%s', (_name, range, spec, expected) => {
    expect(mapInsertRange(range, changes(spec))).toEqual(expected);
  });
});

describe('pasting files', () => {
  it('inserts the link of a pasted screenshot at the cursor once it is stored', async () => {
    const editor = view('앞뒤', 1);
    paste(editor, { files: [file('image.png', 'image/png')] });
    expect(editor.state.doc.toString()).toBe('앞뒤');
    await settle();
    expect(editor.state.doc.toString()).toBe('앞![image](<첨부/image.png>)뒤');
    expect(editor.state.selection.main.head).toBe(editor.state.doc.length - 1);
  });

  it('replaces the selection with the links, one a line, leaving out files not stored', async () => {
    const editor = view('a XYZ b', 2, 5);
    paste(editor, { files: [file('1.pdf'), file('bad.png'), file('2.jpg')] });
    await settle();
    expect(editor.state.doc.toString()).toBe('a [1.pdf](<첨부/1.pdf>)\n![2](<첨부/2.jpg>) b');
  });

  it.each([
    ['a picture with rich text pastes the text', [file('p.png', 'image/png')], { 'text/rtf': '{}', 'text/plain': '글' }, '글'],
    ['a picture with html and text pastes the text', [file('p.png', 'image/png')], { 'text/html': '<img>', 'text/plain': '글' }, '글'],
    ['a picture with html and blank text is stored', [file('p.png', 'image/png')], { 'text/html': '<img>', 'text/plain': ' ' }, '![p](<첨부/p.png>)'],
    ['a file that is not a picture is stored beside rich text', [file('a.pdf', 'application/pdf')], { 'text/rtf': '{}', 'text/plain': '글' }, '[a.pdf](<첨부/a.pdf>)'],
    ['a paste of text only is the editor\'s own', [], { 'text/plain': '글' }, '글'],
  ])('%s', async (_name, files, text, expected) => {
    const editor = view('', 0);
    paste(editor, { files, text });
    await settle();
    expect(editor.state.doc.toString()).toBe(expected);
  });

  it('a paste whose transfer is empty takes the pictures from the clipboard, nameless', async () => {
    const stored: File[] = [];
    const store: StoreFile = async (picture) => {
      stored.push(picture);
      return 'image-1.png';
    };
    const read = vi.fn(async () => [
      { types: ['text/plain'], getType: async () => new Blob(['글']) },
      { types: ['text/html', 'image/png'], getType: async (type: string) => new Blob(['PNG'], { type }) },
    ]);
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { read } });
    const editor = view('앞', 1, 1, filePasteDrop(store));
    paste(editor, {});
    await settle();
    expect(editor.state.doc.toString()).toBe('앞![image](<image-1.png>)');
    expect(stored.map((picture) => [picture.name, picture.type, picture.size])).toEqual([['', 'image/png', 3]]);
    // A clipboard without pictures, or one the page may not read, inserts nothing.
    read.mockResolvedValueOnce([{ types: ['text/plain'], getType: async () => new Blob(['글']) }]);
    paste(editor, {});
    read.mockRejectedValueOnce(new Error('NotAllowedError'));
    paste(editor, {});
    await settle();
    expect(editor.state.doc.toString()).toBe('앞![image](<image-1.png>)');
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: undefined });
  });

  it('stores nothing pasted into a read-only note', async () => {
    const store = vi.fn(storeByName);
    paste(view('', 0, 0, [filePasteDrop(store), EditorState.readOnly.of(true)]), { files: [file('p.png', 'image/png')] });
    await settle();
    expect(store).not.toHaveBeenCalled();
  });

  it('inserts where the cursor was, however the text moved meanwhile', async () => {
    const editor = view('첫 줄\n둘째', 3);
    paste(editor, { files: [file('a.png', 'image/png')] });
    editor.dispatch({ changes: { from: 0, insert: '새 ' } });
    editor.dispatch({ changes: { from: 5, insert: '뒤에 친 글' } });
    await settle();
    expect(editor.state.doc.toString()).toBe('새 첫 줄![a](<첨부/a.png>)뒤에 친 글\n둘째');
  });

  it.each([
    ['the text around the cursor was deleted', 3, 3, { from: 1, to: 5 }],
    ['the selected text was typed over', 0, 3, { from: 0, to: 3, insert: 'z' }],
  ])('inserts nothing when %s', async (_name, anchor, head, change) => {
    const editor = view('첫 줄\n둘째', anchor, head);
    paste(editor, { files: [file('a.png', 'image/png')] });
    editor.dispatch({ changes: change });
    const text = editor.state.doc.toString();
    await settle();
    expect(editor.state.doc.toString()).toBe(text);
  });

  it('inserts nothing once the note is read-only, or shows another document, or left the page', async () => {
    const modes = view('글', 1, 1, [filePasteDrop(storeByName), modeExtensionsSlot()]);
    paste(modes, { files: [file('a.png', 'image/png')] });
    modes.dispatch({ effects: slot.reconfigure(modeExtensions('reading')) });
    await settle();
    expect(modes.state.doc.toString()).toBe('글');

    const replaced = view('글', 1);
    paste(replaced, { files: [file('a.png', 'image/png')] });
    replaced.setState(EditorState.create({ doc: '다른 노트', extensions: filePasteDrop(storeByName) }));
    await settle();
    expect(replaced.state.doc.toString()).toBe('다른 노트');

    const gone = view('글', 1);
    paste(gone, { files: [file('a.png', 'image/png')] });
    gone.dom.remove();
    await settle();
    expect(gone.state.doc.toString()).toBe('글');
  });
});

describe('dropping files', () => {
  it('stores three dropped files in order and inserts their links on three lines at the drop point', async () => {
    const editor = view('가나다', 0);
    drop(editor, [file('1.png'), file('bad.txt'), file('3.txt'), file('4.gif')], 2);
    await settle();
    expect(editor.state.doc.toString()).toBe('가나![1](<첨부/1.png>)\n[3.txt](<첨부/3.txt>)\n![4](<첨부/4.gif>)다');
  });

  it('uses the cursor when the drop point lies outside the text, and inserts nothing when all fail', async () => {
    const editor = view('가나다', 1);
    drop(editor, [file('a.txt')], null);
    await settle();
    expect(editor.state.doc.toString()).toBe('가[a.txt](<첨부/a.txt>)나다');
    drop(editor, [file('bad1.png'), file('bad2.png')], 0);
    await settle();
    expect(editor.state.doc.toString()).toBe('가[a.txt](<첨부/a.txt>)나다');
  });

  it.each([
    ['accepts a drag of files, as a copy', [file('a.png')], [], true],
    ['leaves a drag of text to the editor', [], [], false],
    ['takes no files on a read-only note', [file('a.png')], [EditorState.readOnly.of(true)], false],
  ])('while dragging over the note it %s', (_name, files, extra, accepted) => {
    const editor = view('', 0, 0, [filePasteDrop(storeByName), extra]);
    const event = new Event('dragover', { bubbles: true, cancelable: true });
    const data = { ...transfer({ files }), dropEffect: 'none' };
    Object.defineProperty(event, 'dataTransfer', { value: data });
    editor.contentDOM.dispatchEvent(event);
    expect([event.defaultPrevented, data.dropEffect]).toEqual(accepted ? [true, 'copy'] : [false, 'none']);
  });

  it('stores nothing dropped on a read-only note', async () => {
    const store = vi.fn(storeByName);
    drop(view('', 0, 0, [filePasteDrop(store), EditorState.readOnly.of(true)]), [file('a.png')], 0);
    await settle();
    expect(store).not.toHaveBeenCalled();
  });
});

describe('pasted text', () => {
  it('makes a web address pasted over a selection a link', () => {
    const editor = view('가 **굵게** 나', 2, 8, urlPaste);
    paste(editor, { text: { 'text/plain': 'https://a.kr' } });
    expect(editor.state.doc.toString()).toBe('가 [**굵게**](https://a.kr) 나');
  });

  it.each([
    ['without a selection', 0, 0, 'https://a.kr', 'https://a.kr가나'],
    ['with a text that is not an address', 0, 1, '글', '글나'],
  ])('leaves a paste %s to the editor', (_name, anchor, head, text, expected) => {
    const editor = view('가나', anchor, head, urlPaste);
    paste(editor, { text: { 'text/plain': text } });
    expect(editor.state.doc.toString()).toBe(expected);
  });

  it('inserts the host\'s rewrite in place of the selection once it comes; an empty answer inserts nothing', async () => {
    let answer = (text: string): Promise<string> | null => (text === '원래' ? Promise.resolve('바뀐 글') : null);
    const rewrite = vi.fn((text: string) => answer(text));
    const editor = view('가나다', 1, 2, pasteTextHook(rewrite));
    paste(editor, { text: { 'text/plain': '원래' } });
    expect(editor.state.doc.toString()).toBe('가나다');
    await settle();
    expect(editor.state.doc.toString()).toBe('가바뀐 글다');
    expect(editor.state.selection.main.head).toBe(5);
    paste(editor, { text: { 'text/plain': '그대로' } });
    answer = () => Promise.resolve('');
    paste(editor, { text: { 'text/plain': 'x' } });
    await settle();
    expect(editor.state.doc.toString()).toBe('가바뀐 글그대로다');
  });

  it('asks the rewrite before storing pasted files, with an empty text when there is none', async () => {
    const rewrite = vi.fn(() => null);
    const store = vi.fn(storeByName);
    const editor = makeView('', editorExtensions({ onPasteText: rewrite, onAttachFile: store }));
    paste(editor, { files: [file('a.png', 'image/png')] });
    expect(rewrite).toHaveBeenCalledWith('');
    await settle();
    expect(store).toHaveBeenCalledTimes(1);
    expect(editor.state.facet(attachFileFacet)).not.toBeNull();
    expect(makeView('', editorExtensions()).state.facet(attachFileFacet)).toBeNull();
  });
});
