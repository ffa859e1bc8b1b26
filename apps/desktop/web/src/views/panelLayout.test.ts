import { describe, expect, it } from 'vitest';
import { clampSidePanelWidth, fitPanels, tabClass } from './panelLayout';

describe('fitPanels', () => {
  it.each<[number, boolean, boolean, boolean, { explorer: boolean; sidePanel: boolean }]>([
    [700, true, true, false, { explorer: true, sidePanel: false }],
    [600, true, true, true, { explorer: false, sidePanel: false }],
    [1000, true, true, false, { explorer: true, sidePanel: true }],
    [1000, true, true, true, { explorer: true, sidePanel: true }],
    [900, true, true, true, { explorer: true, sidePanel: false }],
    [600, false, true, false, { explorer: false, sidePanel: true }],
    [600, true, true, false, { explorer: true, sidePanel: false }],
    [400, true, false, false, { explorer: false, sidePanel: false }],
    [1200, false, false, true, { explorer: false, sidePanel: false }],
  ])('at %d px, explorer %s, side panel %s, reference beside %s', (width, explorer, sidePanel, reference, fit) => {
    expect(fitPanels(width, { explorer, sidePanel, reference })).toEqual(fit);
  });
});

describe('side-panel width bounds', () => {
  it.each([
    [5000, 1200, 536],
    [100, 1200, 240],
    [320.4, 1200, 320],
    [5000, 1600, 800],
    [100, 600, 144],
  ])('%d in a window %d wide is %d', (width, windowWidth, bounded) => {
    expect(clampSidePanelWidth(width, windowWidth)).toBeCloseTo(bounded, 6);
  });
});

describe('tab classes', () => {
  it('give the active tab the surface it opens onto', () => {
    expect(tabClass(true)).toContain('bg-mf-canvas');
    expect(tabClass(true, 'paper')).toContain('bg-mf-paper');
    expect(tabClass(false)).toContain('border-transparent');
  });
});
