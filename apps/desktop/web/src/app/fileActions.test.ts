import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreApi } from './core';
import { setActiveEditor } from './editorBridge';
import {
  ATTACHMENT_MOVE_NOT_SAVED,
  ATTACHMENT_PREVIEW_NOT_SAVED,
  CREATE_NOT_SAVED,
  MOVE_NOT_SAVED,
  RENAME_NOT_SAVED,
  TRASH_NOT_SAVED,
  copyFileToClipboardAction,
  copyFilesIn,
  createNote,
  duplicateNote,
  moveAttachmentAction,
  moveManyAction,
  openAttachmentAction,
  outermostPaths,
  previewAttachmentMoveAction,
  recentMoveFolders,
  rememberMoveFolder,
  renameFolderAction,
  renameNote,
  revealInExplorerAction,
  startNewNote,
  trashManyAction,
  trashNote,
} from './fileActions';
import { takePendingCursor } from './navigation';
import { appStore } from './store';
import { doc, fakeEditor, flush, freshPage, listing } from './testing/core';
import type { LinkUpdatePreview, MoveResult, OpenedDocument } from './types';
import { editorLockCompartment } from '../editor/editorLock';
import { HostedEditor } from '../editor/hostedEditor';
import { destroyViews, makeView, typeText } from '../editor/testing';

const s = () => appStore.getState();

function moved(path: string, opened: OpenedDocument | null = null, links = 0, warning: string | null = null): MoveResult {
  return { moved: { path, doc: opened }, links, warning };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  freshPage();
  s().setVault('/v', listing(['a.md', 'b.md', 'd/c.md', 'd/e/f.md'], { folders: ['d', 'd/e', 'x'] }));
  vi.spyOn(CoreApi, 'save').mockResolvedValue({ kind: 'unchanged' });
  // The listing after an action holds what the page knows of, so that it drops nothing.
  vi.spyOn(CoreApi, 'listFiles').mockImplementation(async () => {
    const { files, folders, doc: open, recent } = s();
    const paths = new Set([...files.map((file) => file.path), ...recent, ...(open ? [open.path] : [])]);
    return listing([...paths], { folders });
  });
  vi.spyOn(CoreApi, 'openDocument').mockImplementation(async (path) => doc(path, `text of ${path}`));
});

afterEach(destroyViews);

describe('creating notes', () => {
  it('creates from a template: the text goes to the core, the cursor where the template says', async () => {
    const create = vi.spyOn(CoreApi, 'createDocumentWithContent').mockResolvedValue(doc('d/새.md', '# 새\n\n본문'));
    s().setEditorMode('reading');
    expect(await createNote('d', '새', { text: '# 새\n\n본문', cursor: 4 })).toEqual({ ok: true });
    expect(create).toHaveBeenCalledWith('d', '새', '# 새\n\n본문');
    expect(s().doc?.path).toBe('d/새.md');
    expect(s().editorMode).toBe('editing');
    expect(takePendingCursor()).toBe(4);
    expect(s().recent).toEqual(['d/새.md']);
    expect(s().navigationHistory).toEqual(['d/새.md']);
    expect(CoreApi.listFiles).toHaveBeenCalled();
  });

  it('creates an empty note without a template; a refused name answers the core’s text', async () => {
    fakeEditor('');
    const create = vi.spyOn(CoreApi, 'createDocument').mockResolvedValueOnce(doc('제목 없음.md'));
    expect(await createNote('', '제목 없음')).toEqual({ ok: true });
    expect(create).toHaveBeenCalledWith('', '제목 없음');
    expect(takePendingCursor()).toBeNull();
    create.mockRejectedValueOnce('Windows가 예약한 이름이라 쓸 수 없습니다: con');
    expect(await createNote('', 'con')).toEqual({ ok: false, message: 'Windows가 예약한 이름이라 쓸 수 없습니다: con' });
    expect(s().doc?.path).toBe('제목 없음.md');
  });

  it('makes no note while the open note cannot be saved', async () => {
    const create = vi.spyOn(CoreApi, 'createDocument');
    s().setDoc(doc('a.md', 'mine'));
    fakeEditor('mine');
    s().setProblem({ kind: 'conflict', deleted: false });
    expect(await createNote('', 'x')).toEqual({ ok: false, message: CREATE_NOT_SAVED });
    expect(create).not.toHaveBeenCalled();
  });

  it('a new note asked for opens a closed explorer and counts the request', () => {
    s().toggleExplorer();
    startNewNote('a.md');
    expect(s().explorerOpen).toBe(true);
    expect([s().newNoteTick, s().newNoteSource]).toEqual([1, 'a.md']);
  });
});

describe('renaming and moving with links', () => {
  it('renaming the open note keeps it open under its new name with its trail renamed', async () => {
    s().setDoc(doc('a.md', 'A'));
    fakeEditor('A typed');
    s().recordNavigation('b.md');
    s().recordNavigation('a.md');
    s().setRecent(['a.md', 'b.md']);
    s().setReferenceTabs(['a.md', 'b.md'], 'a.md');
    const reopened = doc('새 이름.md', 'A typed');
    const rename = vi.spyOn(CoreApi, 'renameDocumentWithLinks').mockResolvedValue(moved('새 이름.md', reopened, 2));
    expect(await renameNote('a.md', '', '새 이름')).toEqual({ ok: true, links: 2 });
    // Saved first, then renamed.
    expect(CoreApi.save).toHaveBeenCalledWith('A typed', false);
    expect(rename).toHaveBeenCalledWith('a.md', '', '새 이름');
    expect(s().doc).toBe(reopened);
    expect(s().navigationHistory).toEqual(['b.md', '새 이름.md']);
    expect(s().recent).toEqual(['새 이름.md', 'b.md']);
    expect([s().referenceTabs, s().referencePath]).toEqual([['새 이름.md', 'b.md'], '새 이름.md']);
    expect(localStorage.getItem('mirefolio.lastDoc:/v')).toBe('새 이름.md');
  });

  it('renaming another note re-reads the open one, whose links may have been rewritten', async () => {
    s().setDoc(doc('a.md', '[[b]]'));
    fakeEditor('[[b]]');
    vi.mocked(CoreApi.openDocument).mockResolvedValue(doc('a.md', '[[c]]'));
    vi.spyOn(CoreApi, 'renameDocumentWithLinks').mockResolvedValue(moved('c.md', null, 1, '경고 문장'));
    expect(await renameNote('b.md', '', 'c')).toEqual({ ok: true, links: 1, warning: '경고 문장' });
    expect(s().doc).toEqual(doc('a.md', '[[c]]'));
    expect(s().problem).toEqual({ kind: 'notice', message: '경고 문장' });
  });

  it('a refused rename answers the core’s text; an unsavable note stops it before the core', async () => {
    const rename = vi.spyOn(CoreApi, 'renameDocumentWithLinks').mockRejectedValueOnce('같은 이름의 노트가 이미 있습니다: b.md');
    expect(await renameNote('a.md', '', 'b')).toEqual({ ok: false, message: '같은 이름의 노트가 이미 있습니다: b.md' });
    s().setDoc(doc('a.md', 'A'));
    fakeEditor('A');
    s().setProblem({ kind: 'conflict', deleted: false });
    expect(await renameNote('a.md', '', 'z')).toEqual({ ok: false, message: RENAME_NOT_SAVED });
    expect(await moveManyAction(['a.md'], 'x')).toEqual({ ok: false, message: MOVE_NOT_SAVED });
    expect(rename).toHaveBeenCalledTimes(1);
  });

  it('the editor takes no typing while a rename runs, and takes it again afterwards', async () => {
    s().setDoc(doc('b.md', 'B'));
    const view = makeView('B', editorLockCompartment.of([]));
    setActiveEditor(new HostedEditor(view));
    const answer = deferred<MoveResult>();
    vi.spyOn(CoreApi, 'renameDocumentWithLinks').mockReturnValue(answer.promise);
    vi.mocked(CoreApi.openDocument).mockResolvedValue(doc('b.md', 'B'));
    const running = renameNote('a.md', '', 'z');
    await flush();
    expect(view.state.readOnly).toBe(true);
    expect(view.contentDOM.getAttribute('contenteditable')).toBe('false');
    answer.resolve(moved('z.md'));
    await running;
    expect(view.state.readOnly).toBe(false);
    typeText(view, '!');
    expect(view.state.doc.toString()).toBe('!B');
  });

  it('a moved folder takes the trail of every note inside it along', async () => {
    s().setDoc(doc('d/c.md', 'C'));
    fakeEditor('C');
    s().recordNavigation('d/e/f.md');
    s().recordNavigation('d/c.md');
    s().setReferenceTabs(['d/e/f.md'], 'd/e/f.md');
    vi.spyOn(CoreApi, 'renameFolderWithLinks').mockResolvedValue(moved('x/d', doc('x/d/c.md', 'C')));
    expect(await renameFolderAction('d', 'x', 'd')).toEqual({ ok: true, links: 0 });
    expect(s().navigationHistory).toEqual(['x/d/e/f.md', 'x/d/c.md']);
    expect(s().referenceTabs).toEqual(['x/d/e/f.md']);
    expect(s().doc?.path).toBe('x/d/c.md');
  });

  it('moving several items follows each one to the folder, a note inside a moved folder with its folder', async () => {
    s().setReferenceTabs(['d/c.md', 'b.md'], null);
    const move = vi.spyOn(CoreApi, 'moveManyWithLinks').mockResolvedValue(moved('x', null, 3));
    expect(await moveManyAction(['d/c.md', 'd', 'b.md'], 'x')).toEqual({ ok: true, links: 3 });
    expect(move).toHaveBeenCalledWith(['d/c.md', 'd', 'b.md'], 'x');
    expect(s().referenceTabs).toEqual(['x/d/c.md', 'x/b.md']);
    expect(outermostPaths(['d/c.md', 'd', 'b.md', 'dd/x.md'])).toEqual(['d', 'b.md', 'dd/x.md']);
  });
});

describe('trashing', () => {
  it('trashing the open note saves it first and leaves no note open; unsavable, it stays', async () => {
    const trash = vi.spyOn(CoreApi, 'trashDocument').mockResolvedValue(null);
    s().setDoc(doc('a.md', 'A'));
    fakeEditor('A!');
    expect(await trashNote('a.md')).toEqual({ ok: true });
    expect(CoreApi.save).toHaveBeenCalledWith('A!', false);
    expect(s().doc).toBeNull();
    s().setDoc(doc('b.md', 'B'));
    s().setProblem({ kind: 'conflict', deleted: false });
    expect(await trashNote('b.md')).toEqual({ ok: false, message: TRASH_NOT_SAVED });
    expect(trash).toHaveBeenCalledTimes(1);
  });

  it('a folder and a note inside it are trashed once, as the folder', async () => {
    const folder = vi.spyOn(CoreApi, 'trashFolder').mockResolvedValue(null);
    const note = vi.spyOn(CoreApi, 'trashDocument').mockResolvedValue(null);
    expect(await trashManyAction(['d/c.md', 'd'])).toEqual({ ok: true });
    expect(folder).toHaveBeenCalledWith('d');
    expect(note).not.toHaveBeenCalled();
  });

  it('three notes where one fails: the others go and the message names the failure', async () => {
    vi.spyOn(CoreApi, 'trashDocument').mockImplementation(async (path) => {
      if (path === 'b.md') throw '다른 프로그램이 파일을 사용 중입니다. 잠시 후 다시 해 보세요: b.md';
      return null;
    });
    expect(await trashManyAction(['a.md', 'b.md', 'd/c.md'])).toEqual({
      ok: false,
      message: '2개는 보냈고, 1개는 보내지 못했습니다. b.md: 다른 프로그램이 파일을 사용 중입니다. 잠시 후 다시 해 보세요: b.md',
    });
  });
});

describe('duplicating and copying in', () => {
  it('a duplicate is opened', async () => {
    vi.spyOn(CoreApi, 'duplicateDocument').mockResolvedValue('a (2).md');
    expect(await duplicateNote('a.md')).toEqual({ ok: true });
    expect(s().doc?.path).toBe('a (2).md');
  });

  it('four files where one cannot be copied: three go in, the message names the fourth', async () => {
    const sent: [string, string, unknown][] = [];
    vi.spyOn(CoreApi, 'copyIn').mockImplementation(async (dir, name, bytes) => {
      sent.push([dir, name, bytes]);
      if (name === '.env') throw '잘못된 경로: 이 이름의 파일은 넣지 않습니다: .env';
      return `${dir}/${name}`;
    });
    const files = ['a.png', '.env', 'b.pdf', 'c.md'].map((name) => new File([name], name));
    expect(await copyFilesIn('d', files)).toEqual({
      ok: false,
      message: '넣지 못한 파일: .env: 잘못된 경로: 이 이름의 파일은 넣지 않습니다: .env',
    });
    expect(sent.map(([dir, name]) => `${dir}/${name}`)).toEqual(['d/a.png', 'd/.env', 'd/b.pdf', 'd/c.md']);
    // Bytes, never the File itself.
    expect(sent[0]![2]).toBeInstanceOf(Uint8Array);
    expect(new TextDecoder().decode(sent[0]![2] as Uint8Array)).toBe('a.png');
  });
});

describe('attachment actions', () => {
  const preview = { items: [{ path: 'a.md', links: 2 }], links: 2 } as unknown as LinkUpdatePreview;

  it('previews and moves an attachment after saving the open note; the open note is re-read', async () => {
    s().setDoc(doc('a.md', '![](p.png)'));
    fakeEditor('![](p.png) typed');
    vi.spyOn(CoreApi, 'previewAttachmentMove').mockResolvedValue(preview);
    expect(await previewAttachmentMoveAction('p.png', 'x/q.png')).toBe(preview);
    expect(CoreApi.save).toHaveBeenCalledWith('![](p.png) typed', false);
    const result = moved('x/q.png', null, 1, '남은 링크');
    vi.spyOn(CoreApi, 'renameAttachmentWithLinks').mockResolvedValue(result);
    vi.mocked(CoreApi.openDocument).mockResolvedValue(doc('a.md', '![](x/q.png)'));
    expect(await moveAttachmentAction('p.png', 'x/q.png')).toBe(result);
    expect(CoreApi.renameAttachmentWithLinks).toHaveBeenCalledWith('p.png', 'x/q.png');
    expect(s().doc?.text).toBe('![](x/q.png)');
    expect(CoreApi.listFiles).toHaveBeenCalled();
  });

  it('an unsavable note stops the preview and the move before the core; core failures reach the caller', async () => {
    const move = vi.spyOn(CoreApi, 'renameAttachmentWithLinks').mockRejectedValue('같은 이름의 노트가 이미 있습니다: q.png');
    await expect(moveAttachmentAction('p.png', 'q.png')).rejects.toBe('같은 이름의 노트가 이미 있습니다: q.png');
    s().setDoc(doc('a.md', 'A'));
    s().setProblem({ kind: 'conflict', deleted: false });
    const previewing = vi.spyOn(CoreApi, 'previewAttachmentMove');
    await expect(previewAttachmentMoveAction('p.png', 'q.png')).rejects.toBe(ATTACHMENT_PREVIEW_NOT_SAVED);
    await expect(moveAttachmentAction('p.png', 'q.png')).rejects.toBe(ATTACHMENT_MOVE_NOT_SAVED);
    expect(previewing).not.toHaveBeenCalled();
    expect(move).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['copying the file', () => copyFileToClipboardAction('p.png'), 'copyFileToClipboard', '파일을 복사하지 못했습니다: 파일이 없습니다', false],
    ['revealing it', () => revealInExplorerAction('p.png'), 'revealInExplorer', '탐색기에서 열지 못했습니다: 파일이 없습니다', undefined],
    ['opening it', () => openAttachmentAction('p.png'), 'openAttachment', '파일이 없습니다', undefined],
  ] as const)('a failure of %s becomes the problem', async (_name, run, command, message, answer) => {
    const call = vi.spyOn(CoreApi, command).mockRejectedValueOnce('파일이 없습니다');
    expect(await run()).toBe(answer);
    expect(call).toHaveBeenCalledWith('p.png');
    expect(s().problem).toEqual({ kind: 'failed', message });
    s().setProblem(null);
    call.mockResolvedValueOnce(null);
    await run();
    expect(s().problem).toBeNull();
  });
});

describe('recent move folders', () => {
  it('keeps three folders per vault, newest first, each once', () => {
    expect(recentMoveFolders(null)).toEqual([]);
    for (const folder of ['a', 'b', 'c', 'a', '']) rememberMoveFolder('/v', folder);
    expect(recentMoveFolders('/v')).toEqual(['', 'a', 'c']);
    expect(recentMoveFolders('/w')).toEqual([]);
    localStorage.setItem('mirefolio.recentMoveFolders:/w', '{"not":"a list"}');
    expect(recentMoveFolders('/w')).toEqual([]);
  });
});
