// The page's one way to the editor of the open note: the editor host registers its
// view here when it creates it and clears it when it is destroyed.

/** What the page reads from the active editor (an editor view satisfies it). */
export interface ActiveEditor {
  readonly state: { readonly doc: { toString(): string } };
  /** An input-method composition is in progress. */
  readonly composing: boolean;
}

let active: ActiveEditor | null = null;

export function setActiveEditor(editor: ActiveEditor | null): void {
  active = editor;
}

export function activeEditor(): ActiveEditor | null {
  return active;
}

/** The active editor's whole text, or null without an active editor. */
export function editorText(): string | null {
  return active === null ? null : active.state.doc.toString();
}

export function editorComposing(): boolean {
  return active?.composing ?? false;
}
