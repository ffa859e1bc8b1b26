// The side panel's annotations tab.

export function AnnotationsPanel() {
  return <div data-mf-annotations-panel="" />;
}
