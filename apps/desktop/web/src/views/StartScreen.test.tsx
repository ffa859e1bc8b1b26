import { afterEach, describe, expect, it, vi } from 'vitest';
import { StartScreen } from './StartScreen';
import { click, render, unmountAll } from './testing';

afterEach(unmountAll);

describe('StartScreen', () => {
  it('starts with the heading and offers three ways, each one button', () => {
    const onNew = vi.fn();
    const onOpen = vi.fn();
    const view = render(<StartScreen missing={null} onRetry={() => undefined} onNew={onNew} onOpen={onOpen} />);
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
    expect(view.container.querySelector('h1')?.textContent).toBe('어떻게 시작할까요?');
    const buttons = view.all('button');
    expect(buttons.map((b) => b.firstElementChild?.textContent)).toEqual(['새 서재로 시작', '둘러보기', '쓰던 노트 폴더 열기']);
    click(view.byText('폴더가 미리 나뉜 빈 서재를 만듭니다. 자료는 PARA로, 생각은 제텔카스텐으로 정리하는 방법도 함께 들어 있습니다.'));
    click(view.byText('둘러보기'));
    click(buttons[2]!);
    expect(onNew.mock.calls).toEqual([['fresh'], ['tour']]);
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  it('puts the missing vault first, with a retry', () => {
    const onRetry = vi.fn();
    const view = render(
      <StartScreen missing="/home/u/사라진 서재" onRetry={onRetry} onNew={() => undefined} onOpen={() => undefined} />,
    );
    const alert = view.container.querySelector('[role="alert"]');
    expect(view.container.firstElementChild?.firstElementChild?.firstElementChild).toBe(alert);
    expect(alert?.textContent).toBe(
      '서재 폴더를 찾을 수 없습니다/home/u/사라진 서재지우거나 옮겼거나, 드라이브가 연결되지 않았을 수 있습니다. 옮겼다면 아래의 “쓰던 노트 폴더 열기”로 새 위치를 고르세요.다시 찾기',
    );
    click(view.byText('다시 찾기'));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });
});
