import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { appStore } from '../app/store';
import { doc, freshPage, listing } from '../app/testing/core';
import type { ConflictCopy } from '../app/types';
import { ConflictCopyBadge } from './ConflictCopyBadge';
import { ConflictCopyBar, conflictTargets } from './ConflictCopyBar';
import { click, render, unmountAll } from './testing';

const s = () => appStore.getState();
const copies: ConflictCopy[] = [
  { path: '노트 (폰).md', original: '노트.md', source: '폰' },
  { path: '노트 (노트북의 충돌 사본).md', original: '노트.md', source: '노트북' },
  { path: '그림 (폰).png', original: '노트.md', source: '폰' },
  { path: '다른 (폰).md', original: '다른.md', source: '폰' },
];

describe('conflictTargets', () => {
  it.each<[string, string | null, string[], boolean]>([
    ['no open note', null, [], false],
    ['a note with copies: its Markdown copies in listing order', '노트.md', ['노트 (폰).md', '노트 (노트북의 충돌 사본).md'], false],
    ['a copy: its original', '노트 (폰).md', ['노트.md'], true],
    ['a note without copies', '셋.md', [], false],
  ])('%s', (_what, open, targets, isCopy) => {
    const found = conflictTargets(open, copies);
    expect(found.targets).toEqual(targets);
    expect(found.copy !== null).toBe(isCopy);
  });
});

describe('the conflict copy bar and badge', () => {
  beforeEach(() => {
    freshPage();
    s().setVault('/v', listing(['노트.md', '노트 (폰).md', '다른.md'], { conflictCopies: copies }));
  });

  afterEach(unmountAll);

  const bar = () => document.querySelector<HTMLElement>('[data-mf-conflict-bar]');
  const toggle = () => bar()!.querySelector('button')!;

  it('announces the copies of the open note and lays them beside it; closing closes the view it opened', () => {
    render(<ConflictCopyBar />);
    expect(bar()).toBeNull();
    act(() => s().setDoc(doc('노트.md')));
    expect(bar()!.getAttribute('role')).toBe('status');
    expect(bar()!.textContent).toBe(
      '이 노트의 충돌 사본이 2개 있습니다. 같은 노트를 두 곳에서 고쳐 따로 남긴 판입니다.사본 나란히 보기',
    );
    click(toggle());
    expect(s().splitViewOpen).toBe(true);
    expect([s().referenceTabs, s().referencePath]).toEqual([['노트 (폰).md', '노트 (노트북의 충돌 사본).md'], '노트 (노트북의 충돌 사본).md']);
    expect([toggle().textContent, toggle().getAttribute('aria-pressed')]).toEqual(['나란히 보기 닫기', 'true']);
    click(toggle());
    expect(s().referenceTabs).toEqual([]);
    expect(s().splitViewOpen).toBe(false);
  });

  it('leaves a reference view open that was open before; a copy offers its original', () => {
    s().setSplitViewOpen(true);
    s().setReferenceTabs(['다른.md'], '다른.md');
    s().setDoc(doc('노트 (폰).md'));
    render(<ConflictCopyBar />);
    expect(bar()!.textContent).toBe(
      '「노트」의 충돌 사본입니다. 같은 노트를 두 곳에서 고쳐 폰에서 고친 판을 따로 남겼습니다.원래 노트 나란히 보기',
    );
    click(toggle());
    expect(s().referenceTabs).toEqual(['다른.md', '노트.md']);
    click(toggle());
    expect([s().referenceTabs, s().splitViewOpen]).toEqual([['다른.md'], true]);
  });

  it('marks a copy in the explorer with its source', () => {
    const view = render(
      <>
        <ConflictCopyBadge path="노트 (폰).md" />
        <ConflictCopyBadge path="노트.md" />
      </>,
    );
    const badges = [...view.container.querySelectorAll('span')];
    expect(badges.map((badge) => [badge.textContent, badge.title])).toEqual([
      ['충돌 사본 (폰)', '노트.md의 충돌 사본입니다 (폰에서 고친 판)'],
    ]);
  });
});
