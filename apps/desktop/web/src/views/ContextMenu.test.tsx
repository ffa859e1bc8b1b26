import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContextMenu, menuPlacement, type MenuItem } from './ContextMenu';
import { click, mouseDown, press, render, unmountAll } from './testing';

afterEach(unmountAll);

describe('menu placement', () => {
  it('shifts a menu opened at the bottom right corner back into the window', () => {
    expect(menuPlacement(1200, 800, 4, false, 1200, 800)).toEqual({ left: 980, top: 800 - 4 * 32 - 16 });
  });

  it('places an aligned-right menu by its right edge, unclamped', () => {
    expect(menuPlacement(1000, 40, 3, true, 1200, 800)).toEqual({ top: 40, right: 200 });
  });

  it('is not bounded below in a window smaller than the menu', () => {
    expect(menuPlacement(10, 10, 10, false, 100, 100)).toEqual({ left: -120, top: -236 });
  });
});

describe('ContextMenu', () => {
  function items(log: string[], checked?: string): MenuItem[] {
    return ['이름', '수정한 날', '만든 날'].map((label) => ({
      label,
      run: () => log.push(label),
      ...(checked !== undefined ? { checked: label === checked } : {}),
    }));
  }

  it('closes first and then runs the chosen entry; a press inside does not close it', () => {
    const log: string[] = [];
    const onClose = vi.fn(() => log.push('close'));
    const view = render(<ContextMenu x={10} y={10} items={items(log)} onClose={onClose} />);
    click(view.byText('수정한 날'));
    expect(log).toEqual(['close', '수정한 날']);
  });

  it('closes on a press outside, Escape anywhere and the window losing focus', () => {
    const onClose = vi.fn();
    render(<ContextMenu x={10} y={10} items={items([])} onClose={onClose} />);
    const outside = document.createElement('button');
    document.body.append(outside);
    outside.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    press(outside, 'a');
    expect(onClose).toHaveBeenCalledTimes(1);
    press(outside, 'Escape');
    window.dispatchEvent(new Event('blur'));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('a press on the button that opened it is not a press outside', () => {
    const onClose = vi.fn();
    const opener = { current: document.createElement('button') };
    opener.current.append(document.createElement('span'));
    document.body.append(opener.current);
    render(<ContextMenu x={10} y={10} items={items([])} onClose={onClose} opener={opener} />);
    mouseDown(opener.current.firstChild as Element);
    mouseDown(opener.current);
    expect(onClose).not.toHaveBeenCalled();
    mouseDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('focuses the checked entry and moves with the arrows, wrapping around', () => {
    const view = render(<ContextMenu x={10} y={10} items={items([], '이름')} onClose={() => undefined} />);
    const entries = view.all('[role="menuitemradio"]');
    expect(document.activeElement).toBe(entries[0]);
    expect(entries[0]?.textContent).toBe('✓이름');
    expect(entries[1]?.getAttribute('aria-checked')).toBe('false');
    press(entries[0]!, 'ArrowUp');
    expect(document.activeElement).toBe(entries[2]);
    press(entries[2]!, 'ArrowDown');
    expect(document.activeElement).toBe(entries[0]);
  });

  it('shows no check column without checked entries, and the hint at the right', () => {
    const view = render(
      <ContextMenu x={10} y={10} items={[{ label: '복사', hint: 'Ctrl+C', run: () => undefined }]} onClose={() => undefined} />,
    );
    const entry = view.all('[role="menuitem"]')[0];
    expect(entry?.textContent).toBe('복사Ctrl+C');
    expect(view.container.textContent).not.toContain('✓');
  });
});
