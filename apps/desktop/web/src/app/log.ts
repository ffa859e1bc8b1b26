// The page's own log lines: how long start-up took, uncaught script errors and
// content that the content security policy blocked.

import { textOf } from './bridge';
import { logEvent } from './core';

export const ERROR_REPORT_BUDGET = 20;
export const BLOCKED_REPORT_BUDGET = 20;
const SLOW_RESOURCE_MS = 200;
const SLOW_RESOURCE_LIST = 6;
const STACK_LINES = 6;

/** What logStartup reads from the page's timing; `performance` in the page. */
export type PageClock = Pick<Performance, 'now' | 'timeOrigin' | 'getEntriesByType'>;

function whole(ms: number | undefined): string {
  return ms === undefined ? '?' : String(Math.round(ms));
}

function slowResource(entry: PerformanceEntry): string {
  const last = entry.name.split('/').pop() ?? '';
  return `${last.slice(0, 40)}@${Math.round(entry.startTime)}+${Math.round(entry.duration)}`;
}

/**
 * Logs `ui_start` once the first frame is drawn; `scriptStart` is the page-clock
 * time at which the page's script began its start-up.
 */
export function logStartup(scriptStart: number, clock: PageClock = performance): void {
  const nav = clock.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined;
  const resources = clock.getEntriesByType('resource');
  const slow = resources
    .filter((entry) => entry.duration >= SLOW_RESOURCE_MS)
    .sort((a, b) => b.duration - a.duration)
    .slice(0, SLOW_RESOURCE_LIST)
    .map(slowResource);
  const detail = [
    `nav_start=${new Date(clock.timeOrigin).toISOString()}`,
    `html=${whole(nav?.responseEnd)}ms`,
    `script=${Math.round(scriptStart)}ms`,
    `dcl=${whole(nav?.domContentLoadedEventEnd)}ms`,
    `first_frame=${Math.round(clock.now())}ms`,
    `resources=${resources.length}`,
    `slow=[${slow.join(' ')}]`,
  ].join(' ');
  logEvent('info', 'ui_start', detail);
}

/** The text of a reported value: the first lines of its stack, else its string form. */
export function reportText(value: unknown): string {
  const stack =
    typeof value === 'object' && value !== null ? (value as { stack?: unknown }).stack : undefined;
  if (typeof stack !== 'string' || stack === '') return textOf(value);
  const lines = stack.split('\n').filter((line) => line !== '');
  // WebKit's stacks hold only the frames; put the error's own text first.
  const head = textOf(value);
  if (!stack.startsWith(head)) lines.unshift(head);
  return lines.slice(0, STACK_LINES).join(' | ');
}

interface ViolationFields {
  effectiveDirective?: string;
  violatedDirective?: string;
  blockedURI?: string;
  sourceFile?: string;
  lineNumber?: number;
}

/**
 * Reports uncaught errors, unhandled rejections (20 reports in all for the life of
 * the page) and content blocked by the policy (20 distinct reports). Returns the
 * function that removes the listeners again.
 */
export function installErrorReporting(target: Window = window): () => void {
  let errorsLeft = ERROR_REPORT_BUDGET;
  const blocked = new Set<string>();

  const report = (kind: string, value: unknown): void => {
    if (errorsLeft <= 0) return;
    errorsLeft -= 1;
    logEvent('error', 'ui_error', `${kind} ${reportText(value)}`);
  };
  const onError = (event: ErrorEvent): void => {
    report('error', event.error ?? event.message);
  };
  const onRejection = (event: PromiseRejectionEvent): void => {
    report('unhandledrejection', event.reason);
  };
  const onViolation = (event: Event): void => {
    const v = event as Event & ViolationFields;
    const directive = v.effectiveDirective || v.violatedDirective || '';
    const key = `${directive} ${(v.blockedURI ?? '').slice(0, 80)}`;
    if (blocked.has(key) || blocked.size >= BLOCKED_REPORT_BUDGET) return;
    blocked.add(key);
    logEvent('warn', 'csp_blocked', `${key} ${v.sourceFile ?? ''}:${v.lineNumber ?? 0}`);
  };

  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  target.document.addEventListener('securitypolicyviolation', onViolation);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
    target.document.removeEventListener('securitypolicyviolation', onViolation);
  };
}
