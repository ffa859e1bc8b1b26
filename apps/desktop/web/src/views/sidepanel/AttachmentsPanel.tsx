// The side panel's attachments tab.

export function AttachmentsPanel() {
  return <div data-mf-attachments-panel="" />;
}
