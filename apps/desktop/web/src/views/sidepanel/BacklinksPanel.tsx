// The side panel's links tab: the notes that link to the subject and the notes it links to.

export function BacklinksPanel() {
  return <div data-mf-backlinks-panel="" />;
}
