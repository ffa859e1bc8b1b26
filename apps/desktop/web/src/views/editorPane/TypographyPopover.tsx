// The view settings under the tool row's sliders button: body font size, width and
// side padding, the theme, and typewriter mode. Every value lives in the store, whose
// setters bound, keep and apply it.

import { useEffect, useRef, useState } from 'react';
import { BODY_FONT_SIZE, BODY_MAX_WIDTH, BODY_PADDING, ThemeChoices, type ThemeChoice } from '../../app/preferences';
import { appStore, useAppStore } from '../../app/store';
import { toolbarButtonClass } from '../controls';
import { useLayer } from '../layers';
import { pressedClass } from './noteTools';
import { ToolbarIcon } from './toolbarIcons';

export const ThemeLabels: Record<ThemeChoice, string> = { system: 'Windows 설정', light: '밝게', dark: '어둡게' };

const stepButtonClass = 'flex h-7 w-7 items-center justify-center rounded-md border border-mf-border hover:bg-mf-code';

interface StepperProps {
  label: string;
  value: number;
  hint?: string | undefined;
  decrease: () => void;
  increase: () => void;
  reset: () => void;
}

export function TypographyStepper({ label, value, hint, decrease, increase, reset }: StepperProps) {
  return (
    <div className="flex items-center justify-between gap-3 py-1.5">
      <div className="min-w-0">
        <div className="text-mf-text">{label}</div>
        {hint !== undefined && <div className="text-mf-small text-mf-muted">{hint}</div>}
      </div>
      <div className="flex shrink-0 items-center gap-1">
        <button type="button" className={stepButtonClass} aria-label={`${label} 줄이기`} onClick={decrease}>
          −
        </button>
        <span className="min-w-14 text-center text-mf-small tabular-nums">{`${value}px`}</span>
        <button type="button" className={stepButtonClass} aria-label={`${label} 늘리기`} onClick={increase}>
          +
        </button>
        <button
          type="button"
          className="flex h-7 w-7 items-center justify-center rounded-md text-mf-muted hover:bg-mf-code hover:text-mf-text"
          aria-label={`${label} 기본값으로 되돌리기`}
          title={`${label} 기본값으로 되돌리기`}
          onClick={reset}
        >
          ↺
        </button>
      </div>
    </div>
  );
}

export function ThemeSwitch() {
  const current = useAppStore((s) => s.theme);
  return (
    <div className="mt-3 flex items-center justify-between border-t border-mf-border pt-3">
      <span>화면</span>
      <div role="group" aria-label="화면 밝기" className="flex gap-1">
        {ThemeChoices.map((choice) => (
          <button
            key={choice}
            type="button"
            aria-pressed={choice === current}
            className={`h-7 rounded-md border border-mf-border px-2 text-mf-small ${choice === current ? pressedClass : 'hover:bg-mf-code'}`}
            onClick={() => appStore.getState().setTheme(choice)}
          >
            {ThemeLabels[choice]}
          </button>
        ))}
      </div>
    </div>
  );
}

export function TypewriterSwitch() {
  const on = useAppStore((s) => s.typewriter);
  return (
    <label className="mt-3 flex cursor-pointer items-start gap-2 border-t border-mf-border pt-3">
      <input
        type="checkbox"
        className="mt-1"
        checked={on}
        onChange={(event) => appStore.getState().setTypewriter(event.currentTarget.checked)}
      />
      <span>
        <span className="block text-mf-text">타자기 모드</span>
        <span className="block text-mf-small text-mf-muted">입력하는 줄을 화면 가운데쯤에 둡니다 (편집 모드)</span>
      </span>
    </label>
  );
}

function Popover({ onClose }: { onClose: () => void }) {
  useLayer(() => {
    onClose();
    return true;
  });
  const fontSize = useAppStore((s) => s.bodyFontSize);
  const width = useAppStore((s) => s.bodyMaxWidth);
  const padding = useAppStore((s) => s.bodyPadding);
  const s = appStore.getState();
  // Each stepper moves by its value's step and resets to its default.
  const rows = [
    { label: '글자 크기', hint: 'Ctrl+마우스 휠로도 조절', value: fontSize, limits: BODY_FONT_SIZE, set: s.setBodyFontSize },
    { label: '본문 폭', value: width, limits: BODY_MAX_WIDTH, set: s.setBodyMaxWidth },
    { label: '좌우 여백', value: padding, limits: BODY_PADDING, set: s.setBodyPadding },
  ];
  return (
    <div
      role="dialog"
      aria-label="보기 설정"
      data-mf-typography=""
      className="absolute top-full right-0 z-30 mt-2 w-80 rounded-lg border border-mf-border bg-mf-bg p-3 text-mf-ui shadow-lg"
    >
      {rows.map(({ label, hint, value, limits, set }) => (
        <TypographyStepper
          key={label}
          label={label}
          hint={hint}
          value={value}
          decrease={() => set(value - limits.step)}
          increase={() => set(value + limits.step)}
          reset={() => set(limits.fallback)}
        />
      ))}
      <ThemeSwitch />
      <TypewriterSwitch />
    </div>
  );
}

export function TypographyPopover() {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  // A press anywhere outside the button and the popover closes it.
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent): void => {
      if (event.target instanceof Node && box.current?.contains(event.target)) return;
      setOpen(false);
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, [open]);

  return (
    <div ref={box} className="relative">
      <button
        type="button"
        className={`${toolbarButtonClass} border border-mf-border ${open ? pressedClass : ''}`}
        aria-label="보기 설정"
        title="보기 설정: 글자 크기·본문 폭·화면 밝기"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((shown) => !shown)}
      >
        <ToolbarIcon kind="settings" />
      </button>
      {open && <Popover onClose={() => setOpen(false)} />}
    </div>
  );
}
