import { describe, expect, it } from 'vitest';
import type { FileAction } from '../../app/fileActions';
import {
  ItemDragType,
  acceptsDrag,
  dragItems,
  dropAction,
  edgeScrollStep,
  isOsFileDrag,
  parseItemDrag,
} from './dragDrop';
import { itemKey, type ExplorerItem } from './explorerTree';

describe('drop rules', () => {
  it.each<[string, ExplorerItem[], string, FileAction | null]>([
    ['a note onto another folder', [{ file: 'a/n.md' }], 'b', { kind: 'move', path: 'a/n.md', toDir: 'b' }],
    ['a note onto its own folder', [{ file: 'a/n.md' }], 'a', null],
    ['a note at the top onto the top', [{ file: 'n.md' }], '', null],
    ['a folder onto another folder', [{ folder: 'a/f' }], 'b', { kind: 'moveFolder', path: 'a/f', toDir: 'b' }],
    ['a folder to the top', [{ folder: 'a/f' }], '', { kind: 'moveFolder', path: 'a/f', toDir: '' }],
    ['a folder onto itself', [{ folder: 'a/f' }], 'a/f', null],
    ['a folder onto its child', [{ folder: 'a/f' }], 'a/f/g', null],
    ['a folder onto its own parent', [{ folder: 'a/f' }], 'a', null],
    ['a folder onto a sibling that shares its beginning', [{ folder: 'a/f' }], 'a/fg', { kind: 'moveFolder', path: 'a/f', toDir: 'a/fg' }],
    ['one attachment', [{ attachment: 'a/p.png' }], 'b', null],
    [
      'several items, attachments left out',
      [{ file: 'a/n.md' }, { attachment: 'a/p.png' }, { folder: 'c' }],
      'b',
      { kind: 'moveMany', paths: ['a/n.md', 'c'], toDir: 'b' },
    ],
    ['several items all already in the folder', [{ file: 'b/n.md' }, { folder: 'b/c' }], 'b', null],
    ['several attachments', [{ attachment: 'a/p.png' }, { attachment: 'a/q.png' }], 'b', null],
  ])('%s', (_name, items, target, action) => {
    expect(dropAction(items, target)).toEqual(action);
  });

  it.each<[string, ExplorerItem[] | null]>([
    ['[{"file":"a.md"},{"folder":"d"}]', [{ file: 'a.md' }, { folder: 'd' }]],
    ['{"attachment":"p.png"}', [{ attachment: 'p.png' }]],
    ['not json', null],
    ['[]', null],
    ['"a.md"', null],
    ['[{"file":3}]', null],
    ['[{"file":"a.md","folder":"d"}]', null],
    ['[{"note":"a.md"}]', null],
    ['null', null],
  ])('reads %s', (text, items) => {
    expect(parseItemDrag(text)).toEqual(items);
  });

  it('takes only its own items, attachments and files from the system', () => {
    expect(acceptsDrag([ItemDragType])).toBe(true);
    expect(acceptsDrag(['application/x-mirefolio-attachment'])).toBe(true);
    expect(acceptsDrag(['Files'])).toBe(true);
    expect(acceptsDrag(['text/plain'])).toBe(false);
    expect(isOsFileDrag(['Files', ItemDragType])).toBe(false);
  });

  it('a drag carries the whole selection when the dragged item is part of it', () => {
    const selection: ExplorerItem[] = [{ file: 'a.md' }, { folder: 'd' }];
    expect(dragItems(selection, { folder: 'd' }, itemKey)).toEqual(selection);
    expect(dragItems(selection, { file: 'b.md' }, itemKey)).toEqual([{ file: 'b.md' }]);
    expect(dragItems([{ file: 'a.md' }], { file: 'a.md' }, itemKey)).toEqual([{ file: 'a.md' }]);
  });

  it.each<[number, number, number]>([
    [0, 500, -16],
    [-5, 500, -16],
    [47, 500, -1],
    [24, 500, -8],
    [48, 48, 0],
    [300, 0, 16],
    [300, 47, 1],
  ])('scrolls near the edges: %i px from the top, %i px from the bottom → %i', (top, bottom, step) => {
    expect(edgeScrollStep(top, bottom)).toBe(step);
  });
});
