// The vault window without a vault: the three ways to begin, and the vault whose
// folder could not be found.

import type { StarterKind } from '../app/types';

export interface StartScreenProps {
  missing: string | null;
  onRetry: () => void;
  onNew: (kind: StarterKind) => void;
  onOpen: () => void;
}

function Choice({ title, detail, onClick }: { title: string; detail: string; onClick: () => void }) {
  return (
    <button
      type="button"
      className="flex w-full flex-col items-start gap-0.5 rounded-lg border border-mf-border px-4 py-3 text-left hover:bg-mf-code"
      onClick={onClick}
    >
      <span className="font-semibold">{title}</span>
      <span className="text-mf-small text-mf-muted">{detail}</span>
    </button>
  );
}

export function StartScreen({ missing, onRetry, onNew, onOpen }: StartScreenProps) {
  return (
    <div className="flex h-full overflow-auto p-6">
      <div className="m-auto flex w-full max-w-md flex-col gap-3 break-keep">
        {missing !== null && (
          <div role="alert" className="mb-2 flex flex-col gap-1.5 rounded-lg border border-mf-accent px-4 py-3 text-mf-small">
            <p className="text-mf-ui font-semibold">서재 폴더를 찾을 수 없습니다</p>
            <p className="wrap-anywhere">{missing}</p>
            <p>
              {
                '지우거나 옮겼거나, 드라이브가 연결되지 않았을 수 있습니다. 옮겼다면 아래의 “쓰던 노트 폴더 열기”로 새 위치를 고르세요.'
              }
            </p>
            <button
              type="button"
              className="mt-1 self-start rounded-md border border-mf-border px-3 py-1 hover:bg-mf-code"
              onClick={onRetry}
            >
              다시 찾기
            </button>
          </div>
        )}
        <h1 className="text-mf-ui font-semibold">어떻게 시작할까요?</h1>
        <p className="text-mf-small text-mf-muted">
          {'서재는 노트가 들어 있는 폴더입니다. 노트는 모두 이 컴퓨터의 그 폴더에 파일로 저장됩니다.'}
        </p>
        <Choice
          title="새 서재로 시작"
          detail="폴더가 미리 나뉜 빈 서재를 만듭니다. 자료는 PARA로, 생각은 제텔카스텐으로 정리하는 방법도 함께 들어 있습니다."
          onClick={() => onNew('fresh')}
        />
        <Choice
          title="둘러보기"
          detail="예시 글이 든 연습용 서재를 만듭니다. 마음대로 고치고 지우며 기능을 익힐 수 있습니다."
          onClick={() => onNew('tour')}
        />
        <Choice
          title="쓰던 노트 폴더 열기"
          detail="Obsidian 노트 폴더나 Markdown 파일이 든 폴더를 그대로 엽니다. 열기만 해서는 아무것도 바뀌지 않습니다."
          onClick={onOpen}
        />
        <p className="text-mf-small text-mf-muted">앞의 둘은 새 폴더를 만듭니다. 이름과 위치는 다음 창에서 정합니다.</p>
      </div>
    </div>
  );
}
