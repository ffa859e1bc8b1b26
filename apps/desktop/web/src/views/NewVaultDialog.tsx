// Creates a starter vault: a new folder that the core fills with one of its two
// starter sets, which the page then opens with the set's first note.

import { useEffect, useRef, useState } from 'react';
import { textOf } from '../app/bridge';
import { CoreApi } from '../app/core';
import { host } from '../app/host';
import type { StarterKind } from '../app/types';
import { createStarterVaultAction } from '../app/vault';
import { primaryButtonClass, secondaryButtonClass } from './controls';
import { ModalFrame } from './ModalFrame';

export const NewVaultTexts: Readonly<Record<StarterKind, { title: string; name: string }>> = {
  fresh: { title: '새 서재 만들기', name: '내 서재' },
  tour: { title: '둘러보기 서재 만들기', name: 'orvane 둘러보기' },
};

/** The folder that will be made: the location without trailing separators, then the name. */
export function newVaultPath(location: string, name: string): string {
  return `${location.replace(/[\\/]+$/, '')}/${name.trim()}`;
}

export interface NewVaultDialogProps {
  kind: StarterKind;
  onClose: () => void;
}

export function NewVaultDialog({ kind, onClose }: NewVaultDialogProps) {
  const texts = NewVaultTexts[kind];
  const [name, setName] = useState<string>(texts.name);
  const [location, setLocation] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const chosen = useRef(false);
  const busy = useRef(false);

  useEffect(() => {
    field.current?.select();
    let live = true;
    CoreApi.starterPlace()
      .then((place) => {
        if (live && !chosen.current && typeof place === 'string' && place !== '') setLocation(place);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const chooseLocation = async (): Promise<void> => {
    let folder: string | null;
    try {
      folder = await host.chooseFolder('서재 폴더를 만들 위치 고르기', location);
    } catch (reason) {
      setError(textOf(reason));
      return;
    }
    if (folder === null) return;
    chosen.current = true;
    setLocation(folder);
    setError(null);
  };

  const blank = name.trim() === '';
  const submit = async (): Promise<void> => {
    if (location === null || blank || busy.current) return;
    busy.current = true;
    setCreating(true);
    const answer = await createStarterVaultAction(location, name, kind);
    if (answer === null) {
      onClose();
      return;
    }
    busy.current = false;
    setCreating(false);
    setError(answer);
  };

  return (
    <ModalFrame label={texts.title} onDismiss={creating ? null : onClose} onSubmit={() => void submit()}>
      <h2 className="font-semibold">{texts.title}</h2>
      <label className="flex flex-col gap-1">
        <span className="text-mf-muted">서재 이름</span>
        <input
          ref={field}
          value={name}
          onChange={(event) => {
            setName(event.target.value);
            setError(null);
          }}
          className="w-full rounded-md border border-mf-border bg-mf-bg px-2 py-1"
        />
      </label>
      <div className="flex flex-col gap-1">
        <span className="text-mf-muted">만들 위치</span>
        <div className="flex items-center gap-2">
          <span className="min-w-0 flex-1 wrap-anywhere">{location ?? '위치를 골라 주세요'}</span>
          <button type="button" className={secondaryButtonClass} disabled={creating} onClick={() => void chooseLocation()}>
            바꾸기…
          </button>
        </div>
        <p className="text-mf-small text-mf-muted">폰에서도 보려면 OneDrive 폴더 안에 만드세요.</p>
      </div>
      {location !== null && !blank && (
        <div className="flex flex-col gap-0.5 rounded-md bg-mf-code px-3 py-2">
          <span className="text-mf-small text-mf-muted">이 폴더가 새로 생깁니다</span>
          <span className="font-medium wrap-anywhere">{newVaultPath(location, name)}</span>
        </div>
      )}
      {error !== null && (
        <p role="alert" className="text-mf-small">
          {error}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <button type="button" className={secondaryButtonClass} disabled={creating} onClick={onClose}>
          취소
        </button>
        <button type="submit" className={primaryButtonClass} disabled={creating || location === null || blank}>
          {creating ? '만드는 중…' : '만들기'}
        </button>
      </div>
    </ModalFrame>
  );
}
