import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { appStore } from '../app/store';
import { freshPage } from '../app/testing/core';
import { connect } from '../app/wiring';
import { FileTabStrip } from './FileTabStrip';
import { fileTabTitles } from './tabStrip';
import { click, render, unmountAll } from './testing';

describe('file-tab titles', () => {
  it.each([
    ['a name that occurs once is bare, without .md', ['/x/a/노트.md', '/x/b/다른.md'], ['노트', '다른']],
    ['a shared name gets its parent folder', ['/x/a/노트.md', '/x/b/노트.md'], ['노트 — a', '노트 — b']],
    ['letter case of the name and the extension does not tell files apart', ['/x/a/Note.MD', '/x/b/note.md'], ['Note — a', 'note — b']],
    ['a path without a folder keeps its bare title', ['노트.md', '/x/b/노트.md'], ['노트', '노트 — b']],
    ['Windows separators count as folders', ['C:\\a\\n.md', 'C:\\b\\n.md'], ['n — a', 'n — b']],
    ['only a trailing .md goes', ['/x/a.md.txt'], ['a.md.txt']],
  ])('%s', (_what, paths, titles) => {
    expect(fileTabTitles(paths)).toEqual(titles);
  });
});

describe('the file tab strip', () => {
  beforeEach(freshPage);
  afterEach(unmountAll);

  it('shows the titles, marks the shown tab and hands clicks to the tab roads', () => {
    const switched: string[] = [];
    const closed: string[] = [];
    connect({ switchFileTab: (path) => switched.push(path), closeFileTab: (path) => closed.push(path) });
    appStore.getState().setFileTabPaths(['/x/a/n.md', '/x/b/n.md']);
    appStore.getState().setActiveFileTabPath('/x/b/n.md');
    const view = render(<FileTabStrip />);
    const tabs = view.all('[role="tab"]');
    expect(tabs.map((tab) => tab.textContent)).toEqual(['n — a', 'n — b']);
    expect(tabs.map((tab) => tab.getAttribute('aria-selected'))).toEqual(['false', 'true']);
    expect(tabs[0]?.title).toBe('/x/a/n.md');
    click(tabs[0]!);
    click(view.all('[aria-label="n — b 탭 닫기"]')[0]!);
    expect(switched).toEqual(['/x/a/n.md']);
    expect(closed).toEqual(['/x/b/n.md']);
  });
});
