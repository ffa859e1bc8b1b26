// The page's one way to the editor of the open note: the editor host registers its
// view here when it creates it and clears it when it is destroyed.

import { PIECES_FROM_CHARS, SLICE_CHARS, TextPieces, type KeptPiece } from './bridge';

/**
 * A document of the editor. CodeMirror's documents also tell their length, walk
 * their text in pieces and compare themselves with another one by their pieces.
 */
export interface EditorDocument {
  toString(): string;
  readonly length?: number;
  iter?(): { next(): { done: boolean; value: string } };
  sliceString?(from: number, to?: number): string;
  /** The parts of a branch of a document, one line break between two; null in a leaf. */
  readonly children?: readonly EditorDocument[] | null;
  eq?(other: never): boolean;
}

/** What the page reads from the active editor (an editor view satisfies it). */
export interface ActiveEditor {
  readonly state: { readonly doc: EditorDocument };
  /** An input-method composition is in progress. */
  readonly composing: boolean;
}

let active: ActiveEditor | null = null;

// The text of the document last asked for. A document never changes (a change makes a
// new one), so the same document has the same text: a save, its answer and the
// periodic check of a large note then join its lines once instead of three times, and
// comparing the text with the one a save carried takes no time.
let lastText: { doc: object; text: string } | null = null;

export function setActiveEditor(editor: ActiveEditor | null): void {
  active = editor;
  lastText = null;
}

export function activeEditor(): ActiveEditor | null {
  return active;
}

/** The active editor's whole text, or null without an active editor. */
export function editorText(): string | null {
  if (active === null) return null;
  const doc = active.state.doc;
  if (lastText === null || lastText.doc !== doc) lastText = { doc, text: doc.toString() };
  return lastText.text;
}

/** The active editor's document as it is now (it never changes), or null. */
export function editorDocument(): EditorDocument | null {
  return active === null ? null : active.state.doc;
}

/**
 * A document's text as a command argument: a long one in its pieces, as they are now.
 * `abandoned` may give the call up between two pieces, before it is sent.
 */
export function textArgument(doc: EditorDocument, abandoned?: () => boolean): string | TextPieces {
  const iter = doc.iter?.bind(doc);
  if (doc.length === undefined || doc.length < PIECES_FROM_CHARS || iter === undefined) {
    return active !== null && active.state.doc === doc ? (editorText() as string) : doc.toString();
  }
  const length = doc.length;
  if (doc.children !== undefined) {
    // The document's own parts, a unit of at most a slice each: an edit makes new parts only
    // on its way down, so the encodings of all the others are kept from one call to the next.
    return new TextPieces(length, () => documentUnits(doc), abandoned);
  }
  return new TextPieces(doc.length, () => ({
    [Symbol.iterator]: () => {
      const walk = iter();
      return {
        next: (): IteratorResult<string> => {
          const step = walk.next();
          return step.done ? { done: true, value: undefined } : { done: false, value: step.value };
        },
      };
    },
  }), abandoned);
}

const LINE_BREAK: KeptPiece = { unit: {}, text: () => '\n' };

// A document's text as its parts of at most a slice, in order, with the line break between
// two parts. A part ends at a line break, so no part splits a surrogate pair.
function* documentUnits(doc: EditorDocument): Generator<string | KeptPiece> {
  const children = doc.children;
  const length = doc.length ?? 0;
  if (length <= SLICE_CHARS) {
    yield { unit: doc, text: () => doc.toString() };
    return;
  }
  if (children == null) {
    // A few very long lines: sliced afresh each time, never ending between a surrogate pair.
    const slice = doc.sliceString?.bind(doc) ?? ((from: number, to: number) => doc.toString().slice(from, to));
    for (let from = 0; from < length; ) {
      let to = Math.min(length, from + SLICE_CHARS);
      const last = slice(to - 1, to).charCodeAt(0);
      if (to < length && last >= 0xd800 && last <= 0xdbff) to += 1;
      yield slice(from, to);
      from = to;
    }
    return;
  }
  let first = true;
  for (const child of children) {
    if (!first) yield LINE_BREAK;
    first = false;
    yield* documentUnits(child);
  }
}

/** Whether two documents hold the same text, without joining large ones where they can compare themselves. */
export function sameText(a: EditorDocument, b: EditorDocument): boolean {
  if (a === b) return true;
  if (a.eq !== undefined && b.eq !== undefined) {
    return (a.eq as (other: EditorDocument) => boolean)(b);
  }
  return a.toString() === b.toString();
}

/** Whether the active editor still shows the given text (a document, or a text string); true without an editor. */
export function editorStillShows(sent: EditorDocument | string): boolean {
  if (active === null) return true;
  return typeof sent === 'string' ? editorText() === sent : sameText(active.state.doc, sent);
}

export function editorComposing(): boolean {
  return active?.composing ?? false;
}
