// Opening links from the editor: Ctrl-click (or Meta-click) in editing and plain mode,
// a plain click or a touch tap in reading mode, and a hint while the pointer rests on
// a link. Every link goes to the open function as a LinkTarget.

import type { Extension } from '@codemirror/state';
import { EditorView, ViewPlugin, hoverTooltip, type Tooltip } from '@codemirror/view';
import { linkOpenHandlerFacet, readingModeFacet, type LinkOpenHandler } from '../facets';
import { linkAt } from './linkAt';

/** A second opening this soon and this close to the last one is the same press. */
export const REPEAT_MS = 800;
export const REPEAT_PX = 24;
/** A tap that moves further than this is a scroll, not a tap. */
export const TAP_SLOP_PX = 14;
export const HINT_HOVER_MS = 500;
export const MOD_HELD_CLASS = 'mf-mod-held';

const LINK_MARKS = '.mf-link, .mf-wikilink, .mf-tag';

interface Opening {
  x: number;
  y: number;
  time: number;
}

interface Touch {
  x: number;
  y: number;
  onLink: boolean;
}

/** The document position a pointer event points at: the start of a link mark, else the coordinates. */
function eventPosition(view: EditorView, event: MouseEvent): number | null {
  const target = event.target instanceof Text ? event.target.parentElement : event.target;
  const mark = target instanceof Element ? target.closest(LINK_MARKS) : null;
  if (mark !== null && view.contentDOM.contains(mark)) {
    try {
      return view.posAtDOM(mark, 0);
    } catch {
      // fall back to the coordinates
    }
  }
  return view.posAtCoords({ x: event.clientX, y: event.clientY });
}

class LinkOpener {
  last: Opening | null = null;
  touch: Touch | null = null;

  constructor(
    readonly view: EditorView,
    readonly open: LinkOpenHandler,
  ) {}

  attempt(event: MouseEvent, anyButton: boolean): boolean {
    const { view } = this;
    if (event.button !== 0 && !anyButton) return false;
    if (!view.state.facet(readingModeFacet) && !event.ctrlKey && !event.metaKey) return false;
    const pos = eventPosition(view, event);
    if (pos === null) return false;
    const link = linkAt(view.state, pos);
    if (link === null) return false;
    event.preventDefault();
    const now = Date.now();
    const last = this.last;
    if (last !== null && now - last.time < REPEAT_MS && Math.hypot(event.clientX - last.x, event.clientY - last.y) < REPEAT_PX) {
      return true;
    }
    this.last = { x: event.clientX, y: event.clientY, time: now };
    this.open(link);
    return true;
  }

  pointerDown(event: PointerEvent): void {
    if (event.pointerType !== 'touch' || !this.view.state.facet(readingModeFacet)) return;
    this.last = null;
    const pos = eventPosition(this.view, event);
    this.touch = { x: event.clientX, y: event.clientY, onLink: pos !== null && linkAt(this.view.state, pos) !== null };
  }

  pointerUp(event: PointerEvent): boolean {
    if (event.pointerType !== 'touch') return false;
    const touch = this.touch;
    this.touch = null;
    if (touch === null || !touch.onLink) return false;
    if (Math.hypot(event.clientX - touch.x, event.clientY - touch.y) > TAP_SLOP_PX) return false;
    return this.attempt(event, false);
  }
}

/** Sets mf-mod-held on the editor while Ctrl or Meta is down anywhere in the window. */
const modifierTracker = ViewPlugin.fromClass(
  class {
    readonly onKey = (event: KeyboardEvent): void => {
      this.view.dom.classList.toggle(MOD_HELD_CLASS, event.ctrlKey || event.metaKey);
    };
    readonly onBlur = (): void => {
      this.view.dom.classList.remove(MOD_HELD_CLASS);
    };

    constructor(readonly view: EditorView) {
      window.addEventListener('keydown', this.onKey, true);
      window.addEventListener('keyup', this.onKey, true);
      window.addEventListener('blur', this.onBlur);
    }

    destroy(): void {
      window.removeEventListener('keydown', this.onKey, true);
      window.removeEventListener('keyup', this.onKey, true);
      window.removeEventListener('blur', this.onBlur);
      this.view.dom.classList.remove(MOD_HELD_CLASS);
    }
  },
);

/** The hint above a hovered link, while it could be opened with the modifier. */
export function linkHintAt(view: EditorView, pos: number, text: string): Tooltip | null {
  if (view.state.facet(readingModeFacet) || view.dom.classList.contains(MOD_HELD_CLASS)) return null;
  if (linkAt(view.state, pos) === null) return null;
  return {
    pos,
    above: true,
    create: () => {
      const dom = document.createElement('div');
      dom.className = 'mf-link-hint';
      dom.textContent = text;
      return { dom };
    },
  };
}

function linkHint(text: string): Extension {
  return hoverTooltip((view, pos) => linkHintAt(view, pos, text), { hoverTime: HINT_HOVER_MS });
}

const linkStyles = EditorView.baseTheme({
  '&.mf-reading .mf-link, &.mf-reading .mf-wikilink, &.mf-reading .mf-tag': { cursor: 'pointer' },
  '&.mf-mod-held .mf-link, &.mf-mod-held .mf-wikilink, &.mf-mod-held .mf-tag': { cursor: 'pointer' },
  '.mf-link-hint': {
    padding: '2px 8px',
    fontSize: 'var(--mf-ui-size-small)',
    color: 'var(--mf-color-text-muted)',
  },
});

/** Link opening with its open function and, when given, its hover hint. */
export function linkOpening(open: LinkOpenHandler, hint?: string): Extension {
  const opener = ViewPlugin.define((view) => new LinkOpener(view, open), {
    eventHandlers: {
      mousedown(event) {
        return this.attempt(event, false);
      },
      click(event) {
        return this.attempt(event, event.detail === 0);
      },
      pointerdown(event) {
        this.pointerDown(event);
        return false;
      },
      pointerup(event) {
        return this.pointerUp(event);
      },
    },
  });
  return [opener, modifierTracker, linkOpenHandlerFacet.of(open), hint !== undefined ? linkHint(hint) : [], linkStyles];
}
