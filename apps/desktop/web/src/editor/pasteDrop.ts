// Pasting and dropping into the editor: files stored by the host and inserted as
// links, a web address pasted over selected text as a link, and the host's own
// rewrite of pasted text. Storing takes time; the place to insert is remembered as a
// range that every later change maps, and an insert whose place was deleted meanwhile
// is dropped, so that a link never lands in text the user has since rewritten.

import { MapMode, StateEffect, StateField, type ChangeDesc, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { attachFileFacet, type AttachFile } from './facets';
import { droppedFileLink, isImageMime } from './fileLink';

/** Stores a file as an attachment and answers its link target, or nothing when it was not stored. */
export type StoreFile = (file: File) => Promise<string | null | undefined>;

/** Answers nothing (the paste goes on as usual) or a promise of the text to insert instead. */
export type PasteRewrite = (text: string) => Promise<string> | null | undefined;

export { ImageMimeTypes, droppedFileLink } from './fileLink';

// ---- remembered ranges ----

export interface InsertRange {
  from: number;
  to: number;
}

/**
 * A remembered range after a change: null when its place is gone. An empty range is
 * gone when a deletion spans it; a range of text when all of its text was deleted (text
 * typed at its edges stays outside it).
 */
export function mapInsertRange(range: InsertRange, changes: ChangeDesc): InsertRange | null {
  if (range.from === range.to) {
    const at = changes.mapPos(range.from, -1, MapMode.TrackDel);
    return at === null ? null : { from: at, to: at };
  }
  let deleted = 0;
  changes.iterChangedRanges((fromA, toA) => {
    deleted += Math.max(0, Math.min(toA, range.to) - Math.max(fromA, range.from));
  });
  if (deleted >= range.to - range.from) return null;
  return { from: changes.mapPos(range.from, 1), to: changes.mapPos(range.to, -1) };
}

const rememberRange = StateEffect.define<{ id: number; range: InsertRange }>();
const forgetRange = StateEffect.define<number>();

// Ranges waiting for their insert, by id; null once their place is gone.
const rememberedRanges = StateField.define<ReadonlyMap<number, InsertRange | null>>({
  create: () => new Map(),
  update(value, tr) {
    let next = value;
    if (tr.docChanged && value.size > 0) {
      next = new Map([...value].map(([id, range]) => [id, range === null ? null : mapInsertRange(range, tr.changes)]));
    }
    for (const effect of tr.effects) {
      if (!effect.is(rememberRange) && !effect.is(forgetRange)) continue;
      if (next === value) next = new Map(value);
      const map = next as Map<number, InsertRange | null>;
      if (effect.is(rememberRange)) map.set(effect.value.id, effect.value.range);
      else map.delete(effect.value);
    }
    return next;
  },
});

let nextRangeId = 1;

function remember(view: EditorView, range: InsertRange): number {
  const id = nextRangeId++;
  const length = view.state.doc.length;
  const from = Math.min(Math.max(0, range.from), length);
  const to = Math.min(Math.max(from, range.to), length);
  view.dispatch({ effects: rememberRange.of({ id, range: { from, to } }) });
  return id;
}

/**
 * Replaces the remembered range with the text, the cursor after it, as a paste. Nothing
 * when the text is empty, the editor has left the page or is read-only, its document was
 * replaced or the range's place is gone.
 */
function insertAtRemembered(view: EditorView, id: number, text: string): boolean {
  if (!view.dom.isConnected) return false;
  const range = view.state.field(rememberedRanges, false)?.get(id);
  if (range === undefined) return false;
  const forget = forgetRange.of(id);
  if (range === null || text === '' || view.state.readOnly) {
    view.dispatch({ effects: forget });
    return false;
  }
  view.dispatch({
    changes: { from: range.from, to: range.to, insert: text },
    selection: { anchor: range.from + text.length },
    userEvent: 'input.paste',
    scrollIntoView: true,
    effects: forget,
  });
  view.focus();
  return true;
}

// ---- stored files ----

/**
 * Stores the files one after the other and replaces the range with their links, one a
 * line, in the given order; a file the store function does not store is left out.
 * Runs in the background.
 */
export function insertStoredFiles(
  view: EditorView,
  files: readonly File[] | Promise<readonly File[]>,
  range: InsertRange,
  store: StoreFile,
): void {
  const id = remember(view, range);
  void (async () => {
    const links: string[] = [];
    for (const file of await Promise.resolve(files).catch(() => [])) {
      try {
        const target = await store(file);
        if (target) links.push(droppedFileLink(file, target));
      } catch {
        // the store function reports its own failures
      }
    }
    insertAtRemembered(view, id, links.join('\n'));
  })();
}

/**
 * The pictures on the system clipboard, nameless. WebKitGTK gives a paste of a bare
 * picture (a screenshot) an empty transfer, but lets the page read the clipboard while
 * the paste is handled.
 */
export async function clipboardPictures(): Promise<File[]> {
  const items = (await navigator.clipboard?.read?.()) ?? [];
  const pictures: File[] = [];
  for (const item of items) {
    const type = item.types.find(isImageMime);
    if (type !== undefined) pictures.push(new File([await item.getType(type)], '', { type }));
  }
  return pictures;
}

/** The slash menu's file picker: lets the user choose files and inserts them at the position. */
export function attachFilePicker(store: StoreFile): AttachFile {
  return (view, position) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.addEventListener('change', () => {
      const files = [...(input.files ?? [])];
      if (files.length > 0 && !view.state.readOnly) insertStoredFiles(view, files, { from: position, to: position }, store);
      else view.focus();
    });
    input.click();
  };
}

// A picture copied from a word processor or a web page comes with its text: the text is
// what the user meant to paste.
function pictureWithText(files: readonly File[], data: DataTransfer): boolean {
  if (!files.every((file) => isImageMime(file.type))) return false;
  const types = [...data.types];
  return types.includes('text/rtf') || (types.includes('text/html') && data.getData('text/plain').trim() !== '');
}

/** Pasted and dropped files, stored and inserted as links. */
export function filePasteDrop(store: StoreFile): Extension {
  return [
    rememberedRanges,
    EditorView.domEventHandlers({
      paste(event, view) {
        const data = event.clipboardData;
        if (view.state.readOnly || data === null) return false;
        const files = [...data.files];
        const bare = files.length === 0 && data.types.length === 0;
        if ((files.length === 0 && !bare) || pictureWithText(files, data)) return false;
        event.preventDefault();
        const main = view.state.selection.main;
        insertStoredFiles(view, bare ? clipboardPictures() : files, { from: main.from, to: main.to }, store);
        return true;
      },
      // Files from another program are taken only where the page says it takes them.
      dragover(event, view) {
        const data = event.dataTransfer;
        if (view.state.readOnly || data === null || ![...data.types].includes('Files')) return false;
        event.preventDefault();
        data.dropEffect = 'copy';
        return false;
      },
      drop(event, view) {
        const files = [...(event.dataTransfer?.files ?? [])];
        if (view.state.readOnly || files.length === 0) return false;
        event.preventDefault();
        const at = view.posAtCoords({ x: event.clientX, y: event.clientY }) ?? view.state.selection.main.head;
        insertStoredFiles(view, files, { from: at, to: at }, store);
        return true;
      },
    }),
  ];
}

/** The file paste and drop, then the picker the slash menu offers. */
export function attachmentInput(store: StoreFile): Extension {
  return [filePasteDrop(store), attachFileFacet.of(attachFilePicker(store))];
}

// ---- pasted text ----

const WEB_ADDRESS = /^https?:\/\/\S+$/i;
const STARTS_WITH_WEB_ADDRESS = /^https?:\/\//i;

/** The link that a web address pasted over the selected text makes, or null. */
export function urlOverSelection(pasted: string, selected: string): string | null {
  const address = pasted.trim();
  if (!WEB_ADDRESS.test(address)) return null;
  if (selected === '' || /[\r\n]/.test(selected) || STARTS_WITH_WEB_ADDRESS.test(selected.trim())) return null;
  const destination = /[()<>\s]/.test(address) ? `<${address}>` : address;
  return `[${selected}](${destination})`;
}

/** A web address pasted over one selected stretch of text makes it a link. */
export const urlPaste: Extension = EditorView.domEventHandlers({
  paste(event, view) {
    const { selection } = view.state;
    if (view.state.readOnly || selection.ranges.length !== 1 || selection.main.empty) return false;
    const main = selection.main;
    const link = urlOverSelection(event.clipboardData?.getData('text/plain') ?? '', view.state.sliceDoc(main.from, main.to));
    if (link === null) return false;
    event.preventDefault();
    view.dispatch({
      changes: { from: main.from, to: main.to, insert: link },
      selection: { anchor: main.from + link.length },
      userEvent: 'input.paste',
    });
    return true;
  },
});

/** The host's rewrite of pasted text; the rewritten text replaces the selection once it comes. */
export function pasteTextHook(rewrite: PasteRewrite): Extension {
  return [
    rememberedRanges,
    EditorView.domEventHandlers({
      paste(event, view) {
        if (view.state.readOnly) return false;
        const answer = rewrite(event.clipboardData?.getData('text/plain') ?? '');
        if (!answer) return false;
        event.preventDefault();
        const main = view.state.selection.main;
        const id = remember(view, { from: main.from, to: main.to });
        answer.then(
          (text) => insertAtRemembered(view, id, text),
          () => insertAtRemembered(view, id, ''),
        );
        return true;
      },
    }),
  ];
}
