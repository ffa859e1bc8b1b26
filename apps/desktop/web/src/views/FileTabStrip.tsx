// The row of file tabs above the editor of a file window.

import { useAppStore } from '../app/store';
import { wiring } from '../app/wiring';
import { tabClass, tabLineClass, tabScrollClass } from './panelLayout';
import { fileTabTitles, useTabStrip } from './tabStrip';

export function FileTabStrip() {
  const paths = useAppStore((s) => s.fileTabPaths);
  const active = useAppStore((s) => s.activeFileTabPath);
  const strip = useTabStrip(active, paths.length);
  const titles = fileTabTitles(paths);
  return (
    <div
      ref={strip.ref}
      onWheel={strip.onWheel}
      role="tablist"
      aria-label="열린 파일"
      className={`flex h-10 shrink-0 items-end gap-0.5 bg-mf-tab-strip px-2 pt-1.5 ${tabLineClass} ${tabScrollClass}`}
    >
      {paths.map((path, i) => {
        const title = titles[i] ?? path;
        const selected = path === active;
        return (
          <div key={path} className={`flex h-full min-w-16 max-w-56 flex-1 items-center ${tabClass(selected)}`}>
            <button
              type="button"
              role="tab"
              aria-selected={selected}
              title={path}
              className={`min-w-0 flex-1 truncate px-2 text-left ${selected ? 'font-medium' : ''}`}
              onClick={() => wiring.switchFileTab(path)}
            >
              {title}
            </button>
            <button
              type="button"
              title="탭 닫기"
              aria-label={`${title} 탭 닫기`}
              className="mr-1 shrink-0 rounded px-1 text-mf-muted hover:bg-mf-code hover:text-mf-text"
              onClick={() => wiring.closeFileTab(path)}
            >
              ×
            </button>
          </div>
        );
      })}
    </div>
  );
}
