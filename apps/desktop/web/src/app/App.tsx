// The page's root: the window's layout and what runs once when it mounts.

import './page';
import './editing';
import './fileWindow';
import { Suspense, lazy, useEffect, useRef, useState, type CSSProperties } from 'react';
import { openVaultFolderDialog } from './choosers';
import { guardWindowClose } from './closeGuard';
import { listen } from './events';
import { isFileWindow } from './host';
import { watchLinkLists } from './linkLists';
import {
  PrefKeys,
  readExplorerWidth,
  readReferenceHeight,
  readReferenceLayout,
  readReferenceWidth,
  writePref,
} from './preferences';
import { appStore, useAppStore } from './store';
import type { StarterKind } from './types';
import { openVaultAt, reopenLastVault } from './vault';
import { initSidePanelGrowth, restoreAfterSidePanel, watchWindowState, widenForSidePanel } from './windowState';
import { wiring } from './wiring';
import { ConflictCopyBar } from '../views/ConflictCopyBar';
import { FileActionDialog } from '../views/dialogs/FileActionDialog';
import { ExplorerPane } from '../views/explorer/ExplorerPane';
import { QuickOpen } from '../views/finders/QuickOpen';
import { VaultSearch } from '../views/finders/VaultSearch';
import { FileTabStrip } from '../views/FileTabStrip';
import { NewVaultDialog } from '../views/NewVaultDialog';
import { ReferenceHandle } from '../views/ReferenceHandle';
import { ReferenceView } from '../views/reference/ReferenceView';
import { VaultSettingsDialog } from '../views/dialogs/settingsDialog';
import { UnlinkedAttachmentsDialog } from '../views/dialogs/UnlinkedAttachmentsDialog';
import { NoteHistory } from '../views/editorPane/NoteHistory';
import { StartScreen } from '../views/StartScreen';
import { ProblemBanner, StatusBar } from '../views/StatusBar';
import { EDITOR_MIN_HEIGHT_ON_TOP, EDITOR_MIN_WIDTH, REFERENCE_BESIDE_MIN_WIDTH, fitPanels } from '../views/panelLayout';
import { SidePanel } from '../views/sidepanel/SidePanel';
import { useWindowWidth } from '../views/useWindowWidth';

const MAIN_BASIS = 640;

// The editor's own code (its assembly, the Markdown language with the grammars it nests)
// takes longer to evaluate than the rest of the page: it loads once a note pane is shown,
// not before the window's first frame.
const EditorHost = lazy(() => import('../editor/EditorHost').then((module) => ({ default: module.EditorHost })));

export function App() {
  const [fileWindow] = useState(isFileWindow);
  const root = useAppStore((s) => s.root);
  const vaultLoading = useAppStore((s) => s.vaultLoading);
  const missingVault = useAppStore((s) => s.missingVault);
  const explorerOpen = useAppStore((s) => s.explorerOpen);
  const sidePanelOpen = useAppStore((s) => s.sidePanelOpen);
  const splitViewOpen = useAppStore((s) => s.splitViewOpen);
  const focusMode = useAppStore((s) => s.focusMode);
  const fileTabCount = useAppStore((s) => s.fileTabPaths.length);
  const noteAction = useAppStore((s) => (s.doc !== null ? s.noteAction : null));
  const settingsOpen = useAppStore((s) => s.vaultSettingsOpen && s.root !== null);
  const openPath = useAppStore((s) => s.doc?.path ?? null);
  const historyOpen = useAppStore((s) => s.noteHistoryOpen);
  const unlinkedOpen = useAppStore((s) => s.unlinkedAttachmentsOpen && s.root !== null);
  const quickOpen = useAppStore((s) => s.quickOpen && s.root !== null);
  const searchOpen = useAppStore((s) => s.searchOpen && s.root !== null);

  const [newVault, setNewVault] = useState<StarterKind | null>(null);
  const [explorerWidth, setExplorerWidth] = useState(readExplorerWidth);
  const [referenceLayout, setReferenceLayout] = useState(readReferenceLayout);
  const [referenceHeight, setReferenceHeight] = useState(() => readReferenceHeight());
  const [referenceWidth, setReferenceWidth] = useState(() => readReferenceWidth());
  const windowWidth = useWindowWidth();
  const box = useRef<HTMLDivElement>(null);

  const referenceShown = splitViewOpen && !focusMode && !fileWindow;
  const referenceOnTop = referenceShown && referenceLayout === 'top';
  const referenceBeside = referenceShown && !referenceOnTop;
  // A hidden window has no width yet: lay out for the wanted columns until it has one,
  // so that the first frame shown already holds them.
  const fit =
    windowWidth > 0
      ? fitPanels(windowWidth, { explorer: explorerOpen, sidePanel: sidePanelOpen, reference: referenceBeside })
      : { explorer: true, sidePanel: true };
  const showExplorer = explorerOpen && fit.explorer && !focusMode && !fileWindow;
  const showSidePanel = sidePanelOpen && fit.sidePanel && !focusMode && root !== null && !fileWindow;

  useEffect(() => {
    const stops: (() => void)[] = [watchWindowState()];
    if (fileWindow) {
      stops.push(listen<string>('file-tab-requested', (path) => wiring.onFileTabRequested(path)));
      void wiring.loadFileWindow();
    } else {
      initSidePanelGrowth(appStore.getState().sidePanelOpen);
      appStore.setSidePanelHooks({ open: widenForSidePanel, close: restoreAfterSidePanel });
      stops.push(watchLinkLists());
      void reopenLastVault();
    }
    stops.push(guardWindowClose(), wiring.installShortcuts(), wiring.wireNativeEvents());
    return () => {
      for (const stop of stops.reverse()) stop();
    };
  }, [fileWindow]);

  useEffect(() => {
    appStore.getState().setLinksSplit(referenceOnTop);
  }, [referenceOnTop]);

  // Sizes taken from a hidden window's (zero) size are taken again once it has one.
  const sized = windowWidth > 0;
  useEffect(() => {
    if (!sized) return;
    setReferenceWidth((width) => (width > 0 ? width : readReferenceWidth()));
    setReferenceHeight((height) => (height > 0 ? height : readReferenceHeight()));
  }, [sized]);

  const toggleReferenceLayout = (): void => {
    const next = referenceLayout === 'side' ? 'top' : 'side';
    writePref(PrefKeys.referenceLayout, next);
    setReferenceLayout(next);
  };

  const mainStyle: CSSProperties = fileWindow
    ? { flex: '1 1 0', minWidth: 0 }
    : {
        flex: `1 1 ${MAIN_BASIS + (referenceBeside ? referenceWidth : 0)}px`,
        minWidth: EDITOR_MIN_WIDTH + (referenceBeside ? REFERENCE_BESIDE_MIN_WIDTH : 0),
      };

  return (
    <div className="flex h-full flex-col bg-mf-canvas text-mf-ui text-mf-text" data-mf-app="">
      <div className="flex min-h-0 flex-1">
        {showExplorer && <ExplorerPane width={explorerWidth} onWidth={setExplorerWidth} onNewVault={setNewVault} />}
        <main className="flex min-h-0 flex-col" style={mainStyle}>
          {root !== null || fileWindow ? (
            <>
              {fileWindow && fileTabCount > 0 && <FileTabStrip />}
              <div ref={box} className={`flex min-h-0 flex-1 ${referenceOnTop ? 'flex-col' : 'flex-row'}`}>
                {referenceShown && (
                  <>
                    <ReferenceView
                      width={referenceWidth}
                      height={referenceHeight}
                      layout={referenceLayout}
                      onToggleLayout={toggleReferenceLayout}
                    />
                    <ReferenceHandle
                      top={referenceOnTop}
                      box={box}
                      size={referenceOnTop ? referenceHeight : referenceWidth}
                      onSize={referenceOnTop ? setReferenceHeight : setReferenceWidth}
                    />
                  </>
                )}
                <div
                  data-mf-editor-column=""
                  className="flex min-h-0 min-w-0 flex-1 flex-col"
                  style={{
                    minWidth: fileWindow ? 0 : EDITOR_MIN_WIDTH,
                    minHeight: referenceOnTop ? EDITOR_MIN_HEIGHT_ON_TOP : 0,
                  }}
                >
                  <ProblemBanner />
                  {!fileWindow && <ConflictCopyBar />}
                  <div className="min-h-0 flex-1">
                    <Suspense fallback={null}>
                      <EditorHost headOneRow={referenceOnTop} />
                    </Suspense>
                  </div>
                </div>
              </div>
            </>
          ) : vaultLoading ? (
            <div className="flex flex-1 items-center justify-center text-mf-muted" role="status">
              서재 여는 중…
            </div>
          ) : (
            <StartScreen
              missing={missingVault}
              onRetry={() => {
                if (missingVault !== null) void openVaultAt(missingVault);
              }}
              onNew={setNewVault}
              onOpen={() => void openVaultFolderDialog()}
            />
          )}
        </main>
        {showSidePanel && <SidePanel referenceHeight={referenceOnTop ? referenceHeight : null} />}
      </div>
      <StatusBar />
      {newVault !== null && <NewVaultDialog kind={newVault} onClose={() => setNewVault(null)} />}
      {noteAction !== null && !fileWindow && (
        <FileActionDialog action={noteAction} onClose={() => appStore.getState().setNoteAction(null)} />
      )}
      {openPath !== null && historyOpen && (
        <NoteHistory key={openPath} onClose={() => appStore.getState().setNoteHistoryOpen(false)} />
      )}
      {quickOpen && !fileWindow && <QuickOpen />}
      {searchOpen && !fileWindow && <VaultSearch />}
      {settingsOpen && !fileWindow && (
        <VaultSettingsDialog onClose={() => appStore.getState().setVaultSettingsOpen(false)} />
      )}
      {unlinkedOpen && !fileWindow && (
        <UnlinkedAttachmentsDialog onClose={() => appStore.getState().setUnlinkedAttachmentsOpen(false)} />
      )}
    </div>
  );
}
