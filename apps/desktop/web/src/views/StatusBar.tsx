// The status bar's place along the bottom of every window; what it reports arrives
// with the status bar itself.

export function StatusBarPlace() {
  return (
    <footer
      data-mf-status-bar=""
      className="flex min-h-7 shrink-0 flex-wrap items-center gap-x-3 gap-y-1 border-t border-mf-border px-3 py-1 text-mf-small text-mf-muted"
    />
  );
}
