// The one listener of close requests that decides whether the window closes: only
// when the open note could be left without losing text.

import { saveBeforeLeaving } from './documentQueue';
import { host, onCloseRequested } from './host';
import { appStore } from './store';

export function guardWindowClose(): () => void {
  return onCloseRequested(() => {
    void (async () => {
      if (await saveBeforeLeaving()) {
        await host.destroy().catch(() => undefined);
      } else {
        appStore.getState().setCloseBlocked(true);
      }
    })();
  });
}
