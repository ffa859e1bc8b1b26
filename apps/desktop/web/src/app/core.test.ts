import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Text } from '@codemirror/state';
import { CallAbandoned, invoke, piecesBody, TextPieces, toJson } from './bridge';
import { callCommand, CoreApi, logEvent } from './core';
import { textArgument } from './editorBridge';
import { installFakeFetch, type FakeFetch } from '../test/fakeFetch';

let net: FakeFetch;

beforeEach(() => {
  vi.useFakeTimers();
  net = installFakeFetch();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('callCommand timing and failure lines', () => {
  it.each([
    { name: 'answered at 1999 ms logs nothing', after: 1999, outcome: 'ok', lines: [] },
    {
      name: 'answered at exactly 2000 ms is slow and was waited for',
      after: 2000,
      outcome: 'ok',
      lines: [
        ['warn', 'command_waiting', 'list_files'],
        ['warn', 'command_slow', 'list_files 2000ms'],
      ],
    },
    {
      name: 'a failure after 2500 ms logs waiting then failed, never slow',
      after: 2500,
      outcome: 'fail',
      lines: [
        ['warn', 'command_waiting', 'list_files'],
        ['warn', 'command_failed', 'list_files 2500ms 열린 서재가 없다'],
      ],
    },
    {
      name: 'a failure at once logs only failed with its time',
      after: 0,
      outcome: 'fail',
      lines: [['warn', 'command_failed', 'list_files 0ms 열린 서재가 없다']],
    },
  ])('$name', async ({ after, outcome, lines }) => {
    const result = callCommand('list_files');
    result.catch(() => undefined);
    await vi.advanceTimersByTimeAsync(after);
    if (outcome === 'ok') net.last().respond(200, '{"files":[]}');
    else net.last().respond(400, '열린 서재가 없다');
    await settle();
    if (outcome === 'ok') await expect(result).resolves.toEqual({ files: [] });
    else await expect(result).rejects.toBe('열린 서재가 없다');
    expect(net.logs.map((l) => [l.level, l.event, l.detail])).toEqual(lines);
  });

  it('rounds the elapsed time to whole milliseconds', async () => {
    const result = callCommand('history');
    await vi.advanceTimersByTimeAsync(2000.6);
    net.last().respond(200, '[]');
    await result;
    expect(net.logs.at(-1)).toEqual({ level: 'warn', event: 'command_slow', detail: 'history 2001ms' });
  });

  it('rejects with the core text itself, not an Error', async () => {
    const result = callCommand('Save');
    net.last().respond(400, 'Command Save not found');
    const reason: unknown = await result.catch((e: unknown) => e);
    expect(reason).toBe('Command Save not found');
    expect(typeof reason).toBe('string');
    expect(String(reason)).toBe('Command Save not found');
  });

  it('keeps the waiting timer of each call apart', async () => {
    const first = callCommand('backlinks', { path: 'a.md' });
    await vi.advanceTimersByTimeAsync(1500);
    const second = callCommand('search_notes', { query: 'x', scoped: false });
    await vi.advanceTimersByTimeAsync(500);
    net.calls[0]!.respond(200, '[]');
    await first;
    await vi.advanceTimersByTimeAsync(1000);
    net.calls[1]!.respond(200, '[]');
    await second;
    expect(net.logs.map((l) => `${l.event} ${l.detail}`)).toEqual([
      'command_waiting backlinks',
      'command_slow backlinks 2000ms',
    ]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(net.logs).toHaveLength(2);
  });

  it('clears the waiting timer when the answer comes first', async () => {
    const result = callCommand('favorites');
    net.last().respond(200, '[]');
    await result;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(net.logs).toEqual([]);
  });

  it('turns a transport failure into text', async () => {
    const result = callCommand('list_files');
    net.last().fail(new TypeError('Load failed'));
    await expect(result).rejects.toBe('TypeError: Load failed');
    expect(net.logs.at(-1)?.detail).toBe('list_files 0ms TypeError: Load failed');
  });

  it('returns null for an empty or a null answer', async () => {
    const a = callCommand('close_vault');
    net.last().respond(200, 'null');
    const b = callCommand('close_vault');
    net.last().respond(200, '');
    expect([await a, await b]).toEqual([null, null]);
  });
});

describe('logEvent', () => {
  it('sends level, event and detail in that order and returns nothing', () => {
    expect(logEvent('info', 'ui_start', 'x=1')).toBeUndefined();
    // log_event is answered by the double, so it is not among the calls
    expect(net.calls).toEqual([]);
    expect(net.logs).toEqual([{ level: 'info', event: 'ui_start', detail: 'x=1' }]);
    const init = vi.mocked(fetch).mock.calls[0]![1]!;
    expect(init.body).toBe('{"level":"info","event":"ui_start","detail":"x=1"}');
    expect(vi.mocked(fetch).mock.calls[0]![0]).toBe('/ipc/log_event');
  });

  it('swallows a refused log line and a fetch that throws', async () => {
    net.failLogs = true;
    logEvent('warn', 'a', 'b');
    await settle();
    vi.stubGlobal('fetch', () => {
      throw new Error('no fetch');
    });
    expect(() => logEvent('warn', 'a', 'b')).not.toThrow();
  });

  it('a failing command still returns its error when logging fails', async () => {
    net.failLogs = true;
    const result = callCommand('list_files');
    net.last().respond(400, '파일 탭이 없다');
    await expect(result).rejects.toBe('파일 탭이 없다');
  });
});

// member, arguments, command, JSON body (key order matters)
const table: [keyof typeof CoreApi, unknown[], string, string][] = [
  ['openVault', ['/v'], 'open_vault', '{"root":"/v"}'],
  ['createStarterVault', ['/p', 'n', 'tour'], 'create_starter_vault', '{"parent":"/p","name":"n","kind":"tour"}'],
  ['starterPlace', [], 'starter_place', '{}'],
  ['vaultFolderMissing', ['/v'], 'vault_folder_missing', '{"root":"/v"}'],
  ['closeVault', [], 'close_vault', '{}'],
  ['listFiles', [], 'list_files', '{}'],
  ['openDocument', ['a.md'], 'open_document', '{"path":"a.md"}'],
  ['readDocumentSnapshot', ['a.md'], 'read_document_snapshot', '{"path":"a.md"}'],
  ['save', ['t', true], 'save', '{"text":"t","explicit":true}'],
  ['resolveWikilink', ['i', 'f.md'], 'resolve_wikilink', '{"inner":"i","from":"f.md"}'],
  ['wikilinkTarget', ['a.md'], 'wikilink_target', '{"path":"a.md"}'],
  ['resolveLinkJump', ['i', 'f.md'], 'resolve_link_jump', '{"inner":"i","from":"f.md"}'],
  ['outgoingLinks', ['t', 'f.md'], 'outgoing_links_of', '{"text":"t","from":"f.md"}'],
  ['createDocument', ['d', 'n'], 'create_document', '{"dir":"d","name":"n"}'],
  ['noteTemplates', ['서식'], 'note_templates', '{"folder":"서식"}'],
  ['createDocumentWithContent', ['d', 'n', 't'], 'create_document_with_content', '{"dir":"d","name":"n","text":"t"}'],
  ['resolveLocalImageAsset', ['n.md', 'x.png'], 'resolve_local_image_asset', '{"note":"n.md","target":"x.png"}'],
  ['vaultSettings', [], 'vault_settings', '{}'],
  [
    'saveVaultSettings',
    [{ attachmentFolder: './', newNote: { kind: 'root' }, templateFolder: null, trash: 'vault' }, null],
    'save_vault_settings',
    '{"settings":{"attachmentFolder":"./","newNote":{"kind":"root"},"templateFolder":null,"trash":"vault"},"base":null}',
  ],
  [
    'saveNoteSpaces',
    [{ slipBoxFolder: 's', inboxFolder: null, quickMemoFolder: null }, 'b'],
    'save_note_spaces',
    '{"spaces":{"slipBoxFolder":"s","inboxFolder":null,"quickMemoFolder":null},"base":"b"}',
  ],
  ['saveSettingsCopy', ['b'], 'save_settings_copy', '{"base":"b"}'],
  ['listAttachments', ['n.md'], 'list_attachments', '{"note":"n.md"}'],
  ['attachmentBacklinks', ['x.png', './'], 'attachment_backlinks', '{"path":"x.png","attachmentFolder":"./"}'],
  ['previewAttachmentMove', ['a', 'b'], 'preview_attachment_move', '{"from":"a","to":"b"}'],
  ['followMovedDocument', [], 'follow_moved_document', '{}'],
  ['renameAttachmentWithLinks', ['a', 'b'], 'rename_attachment_with_links', '{"from":"a","to":"b"}'],
  ['saveAttachment', ['n.md', 'x.png', 'image/png', new Uint8Array([1])], 'save_attachment', ''],
  ['renameDocument', ['a', 'd', 'n'], 'rename_document', '{"from":"a","toDir":"d","name":"n"}'],
  ['previewDocumentLinkUpdates', ['a', 'd', 'n'], 'preview_document_link_updates', '{"from":"a","toDir":"d","name":"n"}'],
  ['renameDocumentWithLinks', ['a', 'd', 'n'], 'rename_document_with_links', '{"from":"a","toDir":"d","name":"n"}'],
  ['trashDocument', ['a.md'], 'trash_document', '{"path":"a.md"}'],
  ['previewAttachmentTrash', ['x.png'], 'preview_attachment_trash', '{"path":"x.png"}'],
  ['trashAttachment', ['x.png'], 'trash_attachment', '{"path":"x.png"}'],
  ['unlinkedAttachments', [], 'unlinked_attachments', '{}'],
  ['trashUnlinkedAttachments', [['a', 'b']], 'trash_unlinked_attachments', '{"paths":["a","b"]}'],
  ['duplicateDocument', ['a.md'], 'duplicate_document', '{"path":"a.md"}'],
  ['createFolder', ['p', 'n'], 'create_folder', '{"parent":"p","name":"n"}'],
  ['renameFolder', ['a', 'p', 'n'], 'rename_folder', '{"from":"a","toParent":"p","name":"n"}'],
  ['previewFolderLinkUpdates', ['a', 'p', 'n'], 'preview_folder_link_updates', '{"from":"a","toParent":"p","name":"n"}'],
  ['renameFolderWithLinks', ['a', 'p', 'n'], 'rename_folder_with_links', '{"from":"a","toParent":"p","name":"n"}'],
  ['previewManyLinkUpdates', [['a'], 'd'], 'preview_many_link_updates', '{"paths":["a"],"toDir":"d"}'],
  ['moveManyWithLinks', [['a'], 'd'], 'move_many_with_links', '{"paths":["a"],"toDir":"d"}'],
  ['copyIn', ['d', 'f.pdf', new Uint8Array([1])], 'copy_in', ''],
  ['trashFolder', ['d'], 'trash_folder', '{"path":"d"}'],
  ['folderInfo', ['d'], 'folder_info', '{"path":"d"}'],
  ['resolveAttachment', ['t', 'f.md', true], 'resolve_attachment', '{"target":"t","from":"f.md","wikilink":true}'],
  ['annotations', ['a.md', 't'], 'annotations', '{"path":"a.md","text":"t"}'],
  ['changeAnnotation', ['i', ['h'], 'resolve'], 'change_annotation', '{"id":"i","heads":["h"],"change":"resolve"}'],
  ['favorites', [], 'favorites', '{}'],
  ['attachmentLink', ['n.md', 'x.png'], 'attachment_link', '{"note":"n.md","path":"x.png"}'],
  ['addFavorite', ['d', 'folder'], 'add_favorite', '{"path":"d","kind":"folder"}'],
  ['removeFavorite', ['i'], 'remove_favorite', '{"id":"i"}'],
  ['moveFavorite', ['i', null], 'move_favorite', '{"id":"i","before":null}'],
  ['openAttachment', ['x.pdf'], 'open_attachment', '{"path":"x.pdf"}'],
  ['revealInExplorer', ['x.pdf'], 'reveal_in_explorer', '{"path":"x.pdf"}'],
  ['copyFileToClipboard', ['x.pdf'], 'copy_file_to_clipboard', '{"path":"x.pdf"}'],
  ['singleFileDoc', [], 'single_file_doc', '{}'],
  ['fileTabs', [], 'file_tabs', '{}'],
  ['activeFileTab', [], 'active_file_tab', '{}'],
  ['activateFileTab', ['/x.md'], 'activate_file_tab', '{"path":"/x.md"}'],
  ['closeFileTab', ['/x.md'], 'close_file_tab', '{"path":"/x.md"}'],
  ['openFileWindow', ['/x.md'], 'open_file_window', '{"path":"/x.md"}'],
  ['checkExternal', ['t'], 'check_external', '{"text":"t"}'],
  ['lostEdit', [], 'lost_edit', '{}'],
  ['dismissLostEdit', [], 'dismiss_lost_edit', '{}'],
  ['history', [], 'history', '{}'],
  ['historyText', ['i'], 'history_text', '{"id":"i"}'],
  ['backlinks', ['a.md'], 'backlinks', '{"path":"a.md"}'],
  ['searchNotes', ['q', true], 'search_notes', '{"query":"q","scoped":true}'],
  ['incomingLinks', ['a.md'], 'incoming_links', '{"path":"a.md"}'],
  ['reloadIfUntouched', ['t'], 'reload_if_untouched', '{"text":"t"}'],
  ['reloadFromDisk', ['t'], 'reload_from_disk', '{"text":"t"}'],
  ['overwriteWithMine', ['t'], 'overwrite_with_mine', '{"text":"t"}'],
];

describe('CoreApi', () => {
  it('has the 73 members in the table order', () => {
    expect(Object.keys(CoreApi)).toEqual(table.map(([member]) => member));
    expect(table).toHaveLength(73);
  });

  it.each(table.filter(([, , , body]) => body !== ''))(
    '%s sends %j to %s as %s',
    async (member, args, command, body) => {
      const call = (CoreApi[member] as (...a: unknown[]) => Promise<unknown>)(...args);
      const request = net.last();
      expect(request.url).toBe(`/ipc/${command}`);
      expect(request.init.method).toBe('POST');
      expect(request.headers['content-type']).toBe('application/json');
      expect(request.init.body).toBe(body);
      request.respond(200, '"answer"');
      await expect(call).resolves.toBe('answer');
    },
  );

  it('searchNotes sends scoped false when not given', () => {
    void CoreApi.searchNotes('고양이');
    expect(net.last().init.body).toBe('{"query":"고양이","scoped":false}');
  });
});

describe('raw-body commands', () => {
  it.each([
    {
      member: 'saveAttachment',
      run: (bytes: Uint8Array<ArrayBuffer>) => CoreApi.saveAttachment('노트/a b.md', '사진 1.png', 'image/png', bytes),
      command: 'save_attachment',
      json: '{"note":"노트/a b.md","name":"사진 1.png","mime":"image/png"}',
    },
    {
      member: 'copyIn',
      run: (bytes: Uint8Array<ArrayBuffer>) => CoreApi.copyIn('첨부', '보고서 (최종).pdf', bytes),
      command: 'copy_in',
      json: '{"dir":"첨부","name":"보고서 (최종).pdf"}',
    },
  ])('$member sends the bytes as the body and the arguments in x-miref-args', async ({ run, command, json }) => {
    const bytes = new Uint8Array([0, 1, 2, 255]);
    const call = run(bytes);
    const request = net.last();
    expect(request.url).toBe(`/ipc/${command}`);
    expect(request.headers['content-type']).toBe('application/octet-stream');
    expect(request.init.body).toBe(bytes);
    expect(request.init.body).not.toBeInstanceOf(Blob);
    const header = request.headers['x-miref-args']!;
    expect(header).toMatch(/^[\x21-\x7e]+$/);
    expect(decodeURIComponent(header)).toBe(json);
    request.respond(200, '{"path":"x","link":"x"}');
    await expect(call).resolves.toEqual({ path: 'x', link: 'x' });
  });

  it('percent-encodes Hangul as UTF-8 bytes and blanks as %20', () => {
    void CoreApi.copyIn('', '가 나', new Uint8Array([1]));
    expect(net.last().headers['x-miref-args']).toBe(
      '%7B%22dir%22%3A%22%22%2C%22name%22%3A%22%EA%B0%80%20%EB%82%98%22%7D',
    );
  });

  it('passes an ArrayBuffer through as it is', () => {
    const buffer = new Uint8Array([7, 8]).buffer;
    void CoreApi.copyIn('', 'a.bin', buffer);
    expect(net.last().init.body).toBe(buffer);
  });

  it('replaces a lone surrogate so that the header stays readable UTF-8', () => {
    void CoreApi.copyIn('', 'a\uD800b.txt', new Uint8Array([1]));
    expect(decodeURIComponent(net.last().headers['x-miref-args']!)).toBe('{"dir":"","name":"a\uFFFDb.txt"}');
  });
});

describe('JSON bodies', () => {
  it('keep paired surrogates and replace lone ones', () => {
    void CoreApi.save('😀 \uDC00', false);
    expect(net.last().init.body).toBe('{"text":"😀 \uFFFD","explicit":false}');
  });
});

describe('long texts in pieces', () => {
  beforeEach(() => vi.useRealTimers());
  // Lines with what JSON must escape, Hangul, an emoji and a lone surrogate, long enough
  // to be encoded over several slices.
  const lines = Array.from({ length: 4000 }, (_, i) => `${i} "따옴표" \\ 탭\t 😀 ${i % 500 === 0 ? '\uD800' : ''}${'가'.repeat(300)}`);
  const text = lines.join('\n');
  const pieces = () => new TextPieces(text.length, () => lines.flatMap((line, i) => (i === 0 ? [line] : ['\n', line])));

  it('make the same JSON body as the whole text, lone surrogates replaced', async () => {
    const body = new TextDecoder().decode(await piecesBody({ text: pieces(), explicit: true }));
    expect(body).toBe(toJson({ text, explicit: true }));
    expect(JSON.parse(body).text).toBe(text.replaceAll('\uD800', '\uFFFD'));
  });

  it('are sent as UTF-8 JSON bytes', async () => {
    void CoreApi.save(pieces(), false);
    const sent = await vi.waitFor(() => net.last());
    expect(sent.headers['content-type']).toBe('application/json');
    expect(new TextDecoder().decode(sent.init.body as Uint8Array)).toBe(toJson({ text, explicit: false }));
  });

  it('come from a long editor document, a short one stays a string', () => {
    const long = Text.of(lines);
    const argument = textArgument(long);
    expect(argument).toBeInstanceOf(TextPieces);
    const joined = [...(argument as TextPieces).pieces()].map((piece) => (typeof piece === 'string' ? piece : piece.text()));
    expect(joined.join('')).toBe(text);
    expect(textArgument(Text.of(['짧은', '노트']))).toBe('짧은\n노트');
  });

  // A document's parts keep their encoding from one call to the next; what an edit changed is
  // encoded anew. The body must be the whole text's JSON every time.
  it('of an edited document make the JSON of its whole new text, the kept parts reused', async () => {
    const body = async (document: Text) =>
      new TextDecoder().decode(await piecesBody({ text: textArgument(document), explicit: false }));
    const long = Text.of(lines);
    expect(await body(long)).toBe(toJson({ text, explicit: false }));
    const middle = long.line(2000).from;
    // [from, to, insert, at most this many encodings: the JSON around the text and the parts
    // the edit made anew, of a document of about 125 parts]
    const edits: [number, number, string, number][] = [
      [middle, middle, '새 "줄"\\\n\t\uDC00끝', 4],
      [0, 5, '', 4],
      [long.length - 3, long.length, '😀', 4],
      [long.line(100).to, long.line(3900).from, '\n', 20],
    ];
    for (const [from, to, insert, most] of edits) {
      const edited = long.replace(from, to, Text.of(insert.split('\n')));
      const encoded = vi.spyOn(TextEncoder.prototype, 'encode');
      expect(await body(edited)).toBe(toJson({ text: edited.toString(), explicit: false }));
      expect(encoded.mock.calls.length).toBeLessThanOrEqual(most);
      encoded.mockRestore();
    }
    // A very long line is sliced without a part of its own to keep.
    const wide = Text.of(['가'.repeat(600_000) + '\uD83D\uDE00'.repeat(200_000), '끝']);
    expect(await body(wide)).toBe(toJson({ text: wide.toString(), explicit: false }));
  });

  it('give a call up, before anything is sent, when asked between slices; no failure is logged', async () => {
    let give = false;
    const long = Text.of(lines);
    const asked = CoreApi.checkExternal(textArgument(long, () => give));
    give = true;
    await expect(asked).rejects.toBeInstanceOf(CallAbandoned);
    expect(net.calls).toEqual([]);
    expect(net.logs).toEqual([]);
  });
});

describe('JSON answers', () => {
  beforeEach(() => vi.useRealTimers());

  it('are parsed from the answer as the shell sends it; a broken one rejects with the parse error', async () => {
    const answer = (body: string, status = 200) =>
      vi.stubGlobal(
        'fetch',
        vi.fn(async () => new Response(body, { status, headers: { 'content-type': 'application/json; charset=utf-8' } })),
      );
    answer('{"files":[{"path":"가.md","modifiedMs":1,"createdMs":null}]}');
    await expect(invoke('list_files', {})).resolves.toEqual({ files: [{ path: '가.md', modifiedMs: 1, createdMs: null }] });
    answer('null');
    await expect(invoke('close_vault', {})).resolves.toBeNull();
    answer('{"files":');
    await expect(invoke('list_files', {})).rejects.toMatch(/SyntaxError/);
    // A failure is the core's text, whatever the type says.
    answer('열린 서재가 없다', 400);
    await expect(invoke('list_files', {})).rejects.toBe('열린 서재가 없다');
  });

  it('a listing is read against the last one: the same answer again is the same listing', async () => {
    const body = '{"files":[{"path":"가.md","modifiedMs":1,"createdMs":null}],"folders":[],"attachments":[],"favorites":[],"orphaned":[],"conflictCopies":[]}';
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(body, { headers: { 'content-type': 'application/json; charset=utf-8' } })),
    );
    const first = await CoreApi.listFiles();
    expect(first).toEqual(JSON.parse(body));
    expect(await CoreApi.listFiles()).toBe(first);
  });
});
