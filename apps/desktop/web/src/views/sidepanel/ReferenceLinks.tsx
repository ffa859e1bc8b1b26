// The upper pane of the side panel while the reference view stands above the editor:
// the reference note's links or outline.

import type { SidePanelTab } from '../../app/preferences';

export interface ReferenceLinksProps {
  path: string;
  tab: Extract<SidePanelTab, 'backlinks' | 'outline'>;
}

export function ReferenceLinks({ path, tab }: ReferenceLinksProps) {
  return <div data-mf-reference-links={tab} title={path} />;
}
