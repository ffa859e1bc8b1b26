// The upper pane of the side panel while the reference view stands above the editor:
// the reference note's links or outline, read for that pane alone.

import { useEffect, useState } from 'react';
import { CoreApi } from '../../app/core';
import type { SidePanelTab } from '../../app/preferences';
import { appStore, useAppStore, type OutlineHeading } from '../../app/store';
import type { Backlink, OutgoingLink } from '../../app/types';
import { outlineOf } from '../../editor/outline';
import { LinkSections, sortBacklinks } from './BacklinksPanel';
import { outlineIndent } from './OutlinePanel';

export const REFERENCE_LINKS_DELAY_MS = 300;

type PaneTab = Extract<SidePanelTab, 'backlinks' | 'outline'>;

export interface ReferenceData {
  path: string;
  outline: OutlineHeading[];
  backlinks: Backlink[] | null;
  outgoing: OutgoingLink[] | null;
}

/** The reference note's outline (and, on the links tab, its links), read 300 ms after the last change. */
export function useReferenceLinks(path: string, tab: PaneTab): ReferenceData | null {
  const files = useAppStore((s) => s.files);
  const [data, setData] = useState<ReferenceData | null>(null);
  useEffect(() => {
    let gone = false;
    const timer = setTimeout(() => {
      void (async () => {
        try {
          const snapshot = await CoreApi.readDocumentSnapshot(path);
          const outline = outlineOf(snapshot.text);
          if (tab === 'outline') {
            if (!gone) {
              setData((before) => ({
                path,
                outline,
                backlinks: before?.path === path ? before.backlinks : null,
                outgoing: before?.path === path ? before.outgoing : null,
              }));
            }
            return;
          }
          const [backlinks, outgoing] = await Promise.all([
            CoreApi.backlinks(path),
            CoreApi.outgoingLinks(snapshot.text, path),
          ]);
          if (gone) return;
          setData({ path, outline, backlinks: sortBacklinks(backlinks), outgoing });
        } catch (error) {
          console.error('참조 노트의 링크·목차를 읽지 못했다', error);
          if (!gone) setData({ path, outline: [], backlinks: [], outgoing: [] });
        }
      })();
    }, REFERENCE_LINKS_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [path, tab, files]);
  return data !== null && data.path === path ? data : null;
}

export interface ReferenceLinksProps {
  path: string;
  tab: PaneTab;
}

export function ReferenceLinks({ path, tab }: ReferenceLinksProps) {
  const data = useReferenceLinks(path, tab);
  if (tab === 'backlinks') {
    return (
      <div data-mf-reference-links="backlinks" className="pb-2">
        <LinkSections backlinks={data?.backlinks ?? null} outgoing={data?.outgoing ?? null} />
      </div>
    );
  }
  if (data === null) return <p className="py-1 text-sm text-mf-muted">읽는 중…</p>;
  if (data.outline.length === 0) return <p className="py-1 text-sm text-mf-muted">이 문서에 제목이 없습니다.</p>;
  return (
    <nav data-mf-reference-links="outline" aria-label="참조 노트 목차" className="pb-2">
      <ul>
        {data.outline.map((heading, index) => (
          <li key={index} style={{ paddingLeft: outlineIndent(heading.level) }}>
            <button
              type="button"
              title={heading.title}
              className={`w-full break-words rounded py-0.5 pl-5 pr-1 text-left leading-snug hover:bg-mf-code ${
                heading.level === 1 ? 'font-medium' : ''
              }`}
              onClick={() => appStore.getState().setReferenceHeading({ path, heading: heading.title })}
            >
              {heading.title}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}
