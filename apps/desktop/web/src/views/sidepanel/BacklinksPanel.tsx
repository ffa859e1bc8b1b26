// The side panel's links tab: the notes that link to the subject, with the lines that
// hold the links, and the notes it links to, those not yet written included. Every
// excerpt is note text and is shown as text.

import { useState, type MouseEvent, type ReactNode } from 'react';
import { createNamedNote } from '../../app/fileActions';
import { backlinkSubject, openLinkedNote } from '../../app/linkLists';
import { noteTitle, parentPath } from '../../app/paths';
import { appStore, useAppStore } from '../../app/store';
import type { Backlink, OutgoingLink } from '../../app/types';
import { spaceOf, vaultHasNoteSpaces } from '../../app/vault';
import { compareKorean } from '../controls';
import { NoteIcon } from '../icons';

/** Backlinks in the order of their notes' titles. */
export function sortBacklinks(items: readonly Backlink[]): Backlink[] {
  return [...items].sort((a, b) => compareKorean(noteTitle(a.path), noteTitle(b.path)));
}

const OPEN_HINT = 'Ctrl+클릭: 이 노트로 바로 가기';
const smallAction = 'rounded px-1.5 py-0.5 text-xs text-mf-accent hover:bg-mf-code';

export type SpaceGroup = 'memo' | 'source' | 'missing';
const GROUP_LABELS: Record<SpaceGroup, string> = { memo: '생각', source: '자료', missing: '아직 없는 노트' };

/** The rows in the groups shown (in order, only the non-empty ones); one unnamed group without note spaces. */
export function groupBySpace<T>(
  rows: readonly T[],
  pathOf: (row: T) => string | null,
  spaced: boolean,
  spaceOfPath: (path: string) => 'memo' | 'source' | null,
): { group: SpaceGroup | null; rows: T[] }[] {
  if (!spaced) return [{ group: null, rows: [...rows] }];
  const groups: Record<SpaceGroup, T[]> = { memo: [], source: [], missing: [] };
  for (const row of rows) {
    const path = pathOf(row);
    groups[path === null ? 'missing' : spaceOfPath(path) === 'memo' ? 'memo' : 'source'].push(row);
  }
  return (['memo', 'source', 'missing'] as const)
    .filter((group) => groups[group].length > 0)
    .map((group) => ({ group, rows: groups[group] }));
}

function SpaceGroups<T>({
  rows,
  pathOf,
  row,
}: {
  rows: readonly T[];
  pathOf: (row: T) => string | null;
  row: (item: T) => ReactNode;
}) {
  const settings = useAppStore((s) => s.vaultSettings);
  const spaces = settings?.spaces ?? null;
  const groups = groupBySpace(rows, pathOf, vaultHasNoteSpaces(spaces), (path) => spaceOf(path, spaces));
  return (
    <>
      {groups.map(({ group, rows: members }) => (
        <div key={group ?? 'all'} data-mf-link-group={group ?? ''}>
          {group !== null && (
            <div className="mt-2 px-1 text-xs text-mf-muted">
              {GROUP_LABELS[group]} {members.length}
            </div>
          )}
          <ul className="divide-y divide-mf-border">{members.map(row)}</ul>
        </div>
      ))}
    </>
  );
}

interface LinkSectionProps<T> {
  title: string;
  empty: string;
  items: readonly T[] | null;
  pathOf: (row: T) => string | null;
  row: (item: T) => ReactNode;
}

export function LinkSection<T>({ title, empty, items, pathOf, row }: LinkSectionProps<T>) {
  return (
    <details open className="mt-2" data-mf-link-section="">
      <summary className="cursor-pointer select-none py-1 text-sm font-semibold">
        {title}
        {items !== null && ` (${items.length})`}
      </summary>
      {items === null ? (
        <p className="px-1 py-1 text-sm text-mf-muted">세는 중…</p>
      ) : items.length === 0 ? (
        <p className="px-1 py-1 text-sm text-mf-muted">{empty}</p>
      ) : (
        <SpaceGroups rows={items} pathOf={pathOf} row={row} />
      )}
    </details>
  );
}

function RowButton({
  open,
  title,
  name,
  links,
  missing = false,
  onClick,
}: {
  open: boolean;
  title: string;
  name: string;
  links: number;
  missing?: boolean;
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
}) {
  return (
    <button
      type="button"
      aria-expanded={open}
      title={title}
      className={`flex w-full min-w-0 items-center gap-1.5 rounded px-1 py-1 text-left hover:bg-mf-code ${missing ? 'text-mf-muted' : ''}`}
      onClick={onClick}
    >
      <span aria-hidden="true" className={`text-mf-muted transition-transform ${open ? 'rotate-90' : ''}`}>
        ›
      </span>
      <NoteIcon className="text-mf-muted" />
      <span className="min-w-0 truncate">{name}</span>
      {missing && <span className="shrink-0 text-xs">아직 없음</span>}
      {links > 1 && <span className="ml-auto shrink-0 text-xs tabular-nums text-mf-muted">{links}</span>}
    </button>
  );
}

function FolderLine({ path }: { path: string }) {
  const folder = parentPath(path);
  return folder === '' ? null : <div className="truncate pl-6 text-xs text-mf-muted">{folder}</div>;
}

function OpenButtons({ path }: { path: string }) {
  return (
    <div className="flex gap-1 pl-5 pt-1">
      <button type="button" className={smallAction} onClick={() => void openLinkedNote(path, 'doc')}>
        노트 열기
      </button>
      <button type="button" className={smallAction} onClick={() => void openLinkedNote(path, 'reference')}>
        참조로 열기
      </button>
    </div>
  );
}

export function BacklinkRow({ item }: { item: Backlink }) {
  const [open, setOpen] = useState(false);
  return (
    <li className="py-0.5" data-mf-backlink={item.path}>
      <RowButton
        open={open}
        title={`${item.path}\n${OPEN_HINT}`}
        name={noteTitle(item.path)}
        links={item.links}
        onClick={(event) => {
          if (event.ctrlKey) void openLinkedNote(item.path, 'doc');
          else setOpen(!open);
        }}
      />
      <FolderLine path={item.path} />
      {open && (
        <>
          <OpenButtons path={item.path} />
          {item.lines.length > 0 && (
            <ul className="ml-5 mt-1 flex flex-col gap-1 border-l border-mf-border pl-2">
              {item.lines.map((line, index) => (
                <li key={index} className="whitespace-pre-wrap break-words rounded bg-mf-code px-2 py-1 text-xs leading-relaxed">
                  {line}
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </li>
  );
}

export function OutgoingRow({ item }: { item: OutgoingLink }) {
  const [open, setOpen] = useState(false);
  const path = item.path;
  const name = path !== null ? noteTitle(path) : (item.target.split('/').pop() ?? item.target);
  return (
    <li className="py-0.5" data-mf-outgoing={path ?? item.target}>
      <RowButton
        open={open}
        title={path !== null ? `${path}\n${OPEN_HINT}` : '아직 없는 노트'}
        name={name}
        links={item.links}
        missing={path === null}
        onClick={(event) => {
          if (event.ctrlKey && path !== null) void openLinkedNote(path, 'doc');
          else setOpen(!open);
        }}
      />
      {path !== null && <FolderLine path={path} />}
      {open &&
        (path !== null ? (
          <>
            <OpenButtons path={path} />
            {item.headings.length > 0 && (
              <ul className="ml-5 mt-1 flex flex-col border-l border-mf-border pl-2">
                {item.headings.map((heading, index) => (
                  <li key={index}>
                    <button
                      type="button"
                      title={`${heading} — 참조 탭에서 이 제목으로`}
                      className="w-full truncate rounded px-1 py-0.5 text-left text-xs hover:bg-mf-code"
                      onClick={() => void openLinkedNote(path, 'reference', heading)}
                    >
                      › {heading}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </>
        ) : (
          <div className="pl-5 pt-1">
            <button type="button" className={smallAction} onClick={() => void createNamedNote(name)}>
              새 노트로 만들기
            </button>
          </div>
        ))}
    </li>
  );
}

/** The two sections for one note's lists (null while counting). */
export function LinkSections({
  backlinks,
  outgoing,
}: {
  backlinks: readonly Backlink[] | null;
  outgoing: readonly OutgoingLink[] | null;
}) {
  return (
    <>
      <LinkSection
        title="이 노트를 가리키는 노트"
        empty="이 노트를 가리키는 노트가 없습니다."
        items={backlinks}
        pathOf={(item: Backlink) => item.path}
        row={(item) => <BacklinkRow key={item.path} item={item} />}
      />
      <LinkSection
        title="이 노트가 가리키는 노트"
        empty="이 노트가 가리키는 노트가 없습니다."
        items={outgoing}
        pathOf={(item: OutgoingLink) => item.path}
        row={(item) => <OutgoingRow key={item.path ?? `?${item.target}`} item={item} />}
      />
    </>
  );
}

function BacklinkSourceSwitch() {
  const source = useAppStore((s) => s.backlinkSource);
  const openPath = useAppStore((s) => s.doc?.path ?? null);
  const referencePath = useAppStore((s) => s.referencePath);
  const beside = useAppStore((s) => s.splitViewOpen && !s.focusMode && !s.linksSplit);
  if (!beside || referencePath === null || referencePath === openPath) return null;
  const choice = (value: 'doc' | 'reference', label: string, title: string) => (
    <button
      type="button"
      role="radio"
      aria-checked={source === value}
      title={title}
      className={`min-w-0 flex-1 truncate rounded px-2 py-1 text-xs ${source === value ? 'bg-mf-selection' : 'hover:bg-mf-code'}`}
      onClick={() => appStore.getState().setBacklinkSource(value)}
    >
      {label}
    </button>
  );
  return (
    <div role="radiogroup" aria-label="백링크를 볼 노트" className="mt-2 flex gap-1">
      {choice('doc', '작성 중', openPath !== null ? `편집 중인 문서: ${noteTitle(openPath)}` : '편집 중인 문서')}
      {choice('reference', `참조 중 · ${noteTitle(referencePath)}`, `참조 탭: ${referencePath}`)}
    </div>
  );
}

export function BacklinksPanel() {
  const subject = useAppStore(backlinkSubject);
  const openPath = useAppStore((s) => s.doc?.path ?? null);
  const backlinks = useAppStore((s) => s.backlinks);
  const outgoing = useAppStore((s) => s.outgoing);
  if (openPath === null || subject === null) {
    return (
      <div data-mf-backlinks-panel="" className="py-2 text-sm text-mf-muted">
        열린 노트가 없습니다.
      </div>
    );
  }
  return (
    <div data-mf-backlinks-panel="" className="pb-3">
      <BacklinkSourceSwitch />
      {/* Rows start folded again for another subject. */}
      <div key={subject}>
        <LinkSections
          backlinks={backlinks !== null && backlinks.path === subject ? sortBacklinks(backlinks.items) : null}
          outgoing={outgoing !== null && outgoing.path === subject ? outgoing.items : null}
        />
      </div>
    </div>
  );
}
