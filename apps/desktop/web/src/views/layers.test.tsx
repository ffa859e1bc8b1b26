import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContextMenu } from './ContextMenu';
import { ModalFrame } from './ModalFrame';
import { press, render, unmountAll } from './testing';

afterEach(unmountAll);

function DialogWithMenu({ onDismiss }: { onDismiss: () => void }) {
  const [menu, setMenu] = useState(true);
  return (
    <>
      <ModalFrame label="대화상자" onDismiss={onDismiss} onSubmit={() => undefined}>
        <input aria-label="칸" />
      </ModalFrame>
      {menu && <ContextMenu x={0} y={0} items={[{ label: '하나', run: () => undefined }]} onClose={() => setMenu(false)} />}
    </>
  );
}

describe('one Escape, one layer', () => {
  it('a menu over a dialog closes first, then the dialog', () => {
    const onDismiss = vi.fn();
    render(<DialogWithMenu onDismiss={onDismiss} />);
    const field = document.querySelector('input')!;
    press(field, 'Escape');
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(onDismiss).not.toHaveBeenCalled();
    press(field, 'Escape');
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it('a dialog hears Escape only from inside it; a composing Escape is nobody’s', () => {
    const onDismiss = vi.fn();
    render(
      <ModalFrame label="대화상자" onDismiss={onDismiss} onSubmit={() => undefined}>
        <input aria-label="칸" />
      </ModalFrame>,
    );
    press(document.body, 'Escape');
    expect(onDismiss).not.toHaveBeenCalled();
    const composing = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, isComposing: true });
    document.querySelector('input')!.dispatchEvent(composing);
    expect(onDismiss).not.toHaveBeenCalled();
    press(document.querySelector('input')!, 'Escape');
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});
