// A value the view loads from the core: null while loading, 'error' after a failure.

import { useEffect, useRef, useState } from 'react';

export type AsyncValue<T> = T | null | 'error';

/**
 * Loads when the component mounts and again whenever the key changes; an answer
 * that comes after the key changed or the component went away is dropped.
 */
export function useAsyncValue<T>(load: () => Promise<T>, key: string): AsyncValue<T> {
  const [value, setValue] = useState<{ key: string; value: AsyncValue<T> }>({ key, value: null });
  const loader = useRef(load);
  loader.current = load;
  useEffect(() => {
    let current = true;
    setValue({ key, value: null });
    Promise.resolve()
      .then(() => loader.current())
      .then(
        (loaded) => ({ key, value: loaded as AsyncValue<T> }),
        () => ({ key, value: 'error' as const }),
      )
      .then((next) => {
        if (current) setValue(next);
      });
    return () => {
      current = false;
    };
  }, [key]);
  // Between a new key and its effect, the old key's value is not shown.
  return value.key === key ? value.value : null;
}
