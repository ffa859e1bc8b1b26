// Build-time edits of a dependency's published code, used by the build and by the tests.
// Each edit replaces text that must stand exactly once in the file: a new release that
// changed it must be looked at again, so the build fails rather than ship it unpatched.

import * as path from 'node:path';
import type { Plugin } from 'vite';

export interface CodeEdit {
  from: string;
  to: string;
}

export function editOnce(code: string, edit: CodeEdit): string | null {
  const at = code.indexOf(edit.from);
  if (at < 0 || code.indexOf(edit.from, at + edit.from.length) >= 0) return null;
  return code.slice(0, at) + edit.to + code.slice(at + edit.from.length);
}

/**
 * `prelude` goes before the edited code; `modules` maps the names it imports from to the
 * files they stand for, relative to the page's folder (the page's own modules the edited
 * code calls).
 */
export function dependencyPatch(
  name: string,
  file: RegExp,
  edits: readonly CodeEdit[],
  prelude = '',
  modules: Readonly<Record<string, string>> = {},
): Plugin {
  let root = process.cwd();
  return {
    name,
    enforce: 'pre',
    configResolved(config) {
      root = config.root;
    },
    resolveId(id) {
      return Object.hasOwn(modules, id) ? path.resolve(root, modules[id]!) : null;
    },
    transform(code, id) {
      if (!file.test(id)) return null;
      let next = code;
      for (const [i, edit] of edits.entries()) {
        const edited = editOnce(next, edit);
        if (edited === null) this.error(`${name}: the code of edit ${i + 1} is not where it was (${id})`);
        next = edited;
      }
      return { code: prelude + next, map: null };
    },
  };
}
