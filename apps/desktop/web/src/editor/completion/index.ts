// The editor's autocompletion: the slash menu and the "[[" completion are its only sources.

import { autocompletion } from '@codemirror/autocomplete';
import type { Extension } from '@codemirror/state';
import { slashCompletionSource } from './slashMenu';
import { wikilinkCompletionSource } from './wikilinkCompletion';

export function editorCompletion(): Extension {
  return autocompletion({ override: [slashCompletionSource, wikilinkCompletionSource], icons: false });
}
