// The explorer column of the vault window: the vault button with its menu, the
// place of the explorer tree, and the handle that sets the column's width.

import { useRef, type PointerEvent } from 'react';
import { openMarkdownFileDialog, openVaultFolderDialog } from '../../app/choosers';
import { EXPLORER_WIDTH, clampExplorerWidth, forgetExplorerWidth, saveExplorerWidth } from '../../app/preferences';
import { useAppStore } from '../../app/store';
import type { StarterKind } from '../../app/types';
import { vaultName } from '../../app/vault';
import { ContextMenu, useButtonMenu, type MenuItem } from '../ContextMenu';
import { Explorer } from './Explorer';

export interface ExplorerPaneProps {
  width: number;
  onWidth: (width: number) => void;
  onNewVault: (kind: StarterKind) => void;
}

export function vaultButtonText(root: string | null, loading: boolean): string {
  if (root !== null) return vaultName(root);
  return loading ? '서재 여는 중…' : '서재 없음';
}

export function vaultButtonTitle(root: string | null): string {
  return root !== null ? `${root} (누르면 다른 서재·파일 열기)` : '서재·파일 열기';
}

export function ExplorerPane({ width, onWidth, onNewVault }: ExplorerPaneProps) {
  const root = useAppStore((s) => s.root);
  const loading = useAppStore((s) => s.vaultLoading);
  const menu = useButtonMenu();
  const pane = useRef<HTMLElement>(null);
  const drag = useRef<{ startX: number; startWidth: number; last: number } | null>(null);

  const items: MenuItem[] = [
    { label: '다른 서재 폴더 열기…', run: () => void openVaultFolderDialog() },
    { label: '새 서재 만들기…', run: () => onNewVault('fresh') },
    { label: '둘러보기 서재 만들기…', run: () => onNewVault('tour') },
    { label: '서재 밖 파일 열기…', run: () => void openMarkdownFileDialog() },
  ];

  const startDrag = (event: PointerEvent<HTMLDivElement>): void => {
    event.currentTarget.setPointerCapture(event.pointerId);
    const startWidth = pane.current?.getBoundingClientRect().width ?? width;
    drag.current = { startX: event.clientX, startWidth, last: clampExplorerWidth(startWidth) };
  };
  const moveDrag = (event: PointerEvent<HTMLDivElement>): void => {
    const current = drag.current;
    if (current === null) return;
    current.last = clampExplorerWidth(current.startWidth + event.clientX - current.startX);
    onWidth(current.last);
  };
  const endDrag = (): void => {
    const current = drag.current;
    if (current === null) return;
    drag.current = null;
    saveExplorerWidth(current.last);
  };

  return (
    <aside
      ref={pane}
      data-mf-explorer=""
      className="relative flex min-w-40 max-w-160 flex-col border-r border-mf-border"
      style={{ flex: `0 3 ${width}px` }}
    >
      <div className="flex h-10 shrink-0 items-center border-b border-mf-border px-2">
        <button
          type="button"
          ref={menu.opener}
          data-mf-vault-button=""
          title={vaultButtonTitle(root)}
          aria-haspopup="menu"
          aria-expanded={menu.at !== null}
          className="flex min-w-0 items-center gap-1.5 rounded-md px-2 py-1 font-semibold hover:bg-mf-code"
          onClick={(event) => menu.toggle(event.currentTarget, (box) => ({ x: box.left, y: box.bottom + 2 }))}
        >
          <span className="truncate">{vaultButtonText(root, loading)}</span>
          <span className="text-mf-small text-mf-muted" aria-hidden="true">
            ▾
          </span>
        </button>
      </div>
      {root !== null && <Explorer />}
      {root === null && <div className="min-h-0 flex-1" />}
      <div
        role="separator"
        aria-orientation="vertical"
        title="끌어서 너비 조절 (두 번 누르면 기본 너비)"
        className="absolute top-0 -right-1 bottom-0 z-10 w-2 cursor-col-resize hover:bg-mf-border"
        onPointerDown={startDrag}
        onPointerMove={moveDrag}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onDoubleClick={() => {
          onWidth(EXPLORER_WIDTH.fallback);
          forgetExplorerWidth();
        }}
      />
      {menu.at !== null && (
        <ContextMenu x={menu.at.x} y={menu.at.y} items={items} opener={menu.opener} onClose={menu.close} />
      )}
    </aside>
  );
}
