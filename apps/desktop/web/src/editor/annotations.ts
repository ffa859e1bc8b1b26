// Highlights of the open note's annotations: a field of marks that follows every edit
// until the page sends a new list, and the report of clicks on a marked passage.

import { StateEffect, StateField, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';

export interface AnnotationMark {
  id: string;
  from: number;
  to: number;
  /** The annotation selected in the annotations panel. */
  active: boolean;
}

/** Replaces all highlights; the last one of a transaction wins. */
export const annotationEffect = StateEffect.define<readonly AnnotationMark[]>();

export type AnnotationClick = (id: string, event: MouseEvent) => void;

function decorationsFor(marks: readonly AnnotationMark[], length: number): DecorationSet {
  const ranges = marks
    .filter((mark) => mark.from >= 0 && mark.to <= length && mark.from < mark.to)
    .map((mark) =>
      Decoration.mark({
        class: mark.active ? 'mf-annotation mf-annotation-active' : 'mf-annotation',
        attributes: { 'data-annotation': mark.id },
      }).range(mark.from, mark.to),
    );
  return Decoration.set(ranges, true);
}

export const annotationField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    let marks: readonly AnnotationMark[] | null = null;
    for (const effect of tr.effects) if (effect.is(annotationEffect)) marks = effect.value;
    if (marks !== null) return decorationsFor(marks, tr.state.doc.length);
    return tr.docChanged ? value.map(tr.changes) : value;
  },
  provide: (field) => EditorView.decorations.from(field),
});

/** The highlighted ranges of a state, in order (for the page and its tests). */
export function annotationRanges(state: EditorState): { id: string; from: number; to: number; active: boolean }[] {
  const found: { id: string; from: number; to: number; active: boolean }[] = [];
  const set = state.field(annotationField, false);
  if (set === undefined) return found;
  set.between(0, state.doc.length, (from, to, decoration) => {
    const spec = decoration.spec as { class?: string; attributes?: Record<string, string> };
    found.push({
      id: spec.attributes?.['data-annotation'] ?? '',
      from,
      to,
      active: (spec.class ?? '').includes('mf-annotation-active'),
    });
  });
  return found;
}

function annotationOf(target: EventTarget | null): string | null {
  const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  return element?.closest('[data-annotation]')?.getAttribute('data-annotation') ?? null;
}

/** The highlight field and, with a click function, the report of clicks (never taken as handled). */
export function annotationExtension(onClick?: AnnotationClick): Extension {
  if (onClick === undefined) return annotationField;
  return [
    annotationField,
    EditorView.domEventHandlers({
      click(event) {
        const id = annotationOf(event.target);
        if (id !== null) onClick(id, event);
        return false;
      },
    }),
  ];
}
