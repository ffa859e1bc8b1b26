// The side panel's outline tab: the open note's headings.

export function OutlinePanel() {
  return <div data-mf-outline-panel="" />;
}
