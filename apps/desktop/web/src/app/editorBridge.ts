// The page's one way to the editor of the open note: the editor host registers its
// view here when it creates it and clears it when it is destroyed.

/** What the page reads from the active editor (an editor view satisfies it). */
export interface ActiveEditor {
  readonly state: { readonly doc: { toString(): string } };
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

export function editorComposing(): boolean {
  return active?.composing ?? false;
}
