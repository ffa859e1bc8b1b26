// A scripted input-method composition of "한글" at the cursor, for the real window: no
// driver produces one, so its DOM events and the text an input method writes stand in,
// syllable by syllable, each in a frame of its own. Run in the page with executeScript;
// then `await window.__composeHangul()` answers the live preview's rebuilds during the
// composition and after its end. The events go to the focused element: the editor, or
// a table cell being edited.
window.__composeHangul = async () => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const content = document.activeElement?.closest('.mf-cell-editing') ?? document.querySelector('.cm-content');
  const selection = document.getSelection();
  const node = selection.focusNode;
  const offset = selection.focusOffset;
  if (!node || node.nodeType !== Node.TEXT_NODE) return { error: `cursor not in text: ${node && node.nodeName}` };
  globalThis.__mirefolioTimings = { previewBuilds: [], updateEnds: [] };
  content.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));
  let composed = '';
  for (const text of ['ㅎ', '하', '한', '한ㄱ', '한그', '한글']) {
    content.dispatchEvent(new InputEvent('beforeinput', { bubbles: true, inputType: 'insertCompositionText', data: text, isComposing: true }));
    node.replaceData(offset, composed.length, text);
    composed = text;
    selection.collapse(node, offset + text.length);
    content.dispatchEvent(new CompositionEvent('compositionupdate', { bubbles: true, data: text }));
    content.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertCompositionText', data: text, isComposing: true }));
    await frame();
  }
  const during = globalThis.__mirefolioTimings.previewBuilds.length;
  const updates = globalThis.__mirefolioTimings.updateEnds.length;
  content.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: composed }));
  await new Promise((resolve) => setTimeout(resolve, 300));
  const after = globalThis.__mirefolioTimings.previewBuilds.length;
  globalThis.__mirefolioTimings = undefined;
  return { during, updates, after };
};
