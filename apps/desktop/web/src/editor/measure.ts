// Timings for the typing benchmark. Nothing is recorded unless the benchmark put its
// collector on the page, so the editor pays one property read per update otherwise.

export interface EditorTimings {
  /** Milliseconds of each live-preview rebuild. */
  previewBuilds: number[];
  /** performance.now() at the end of each editor update. */
  updateEnds: number[];
  /** Milliseconds of each update of the block widgets' and the display-math fields. */
  blockFields?: number[];
  mathFields?: number[];
}

declare global {
  var __mirefolioTimings: EditorTimings | undefined;
}

export function recordPreviewBuild(ms: number): void {
  globalThis.__mirefolioTimings?.previewBuilds.push(ms);
}

export function recordUpdateEnd(): void {
  globalThis.__mirefolioTimings?.updateEnds.push(performance.now());
}

export function recordBlockField(ms: number): void {
  globalThis.__mirefolioTimings?.blockFields?.push(ms);
}

export function recordMathField(ms: number): void {
  globalThis.__mirefolioTimings?.mathFields?.push(ms);
}
