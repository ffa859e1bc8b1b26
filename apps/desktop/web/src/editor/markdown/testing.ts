// Notes and edits for the tests of the incremental Markdown parse.

/** A note of `blocks` headings, task lists, code blocks and paragraphs with links and images. */
export function sampleNote(blocks: number): string {
  const parts: string[] = [];
  for (let i = 0; i < blocks; i += 1) {
    if (i % 7 === 0) parts.push(`## ${i}장 제목`);
    else if (i % 7 === 3) parts.push(`- [ ] 할 일 ${i}\n- **굵게**는 [[노트 ${i}]]`);
    else if (i % 7 === 5) parts.push('```js\nconst a = 1;\n```');
    else parts.push(`문단 ${i}: 한국어 문장이 *이어지고* #태그 ![[그림 ${i}.png]] 끝.`);
  }
  return parts.join('\n\n');
}

export interface SampleEdit {
  from: number;
  to: number;
  insert: string;
}

/** The same edits on every run: mostly typing, some replacing, and markup that changes the blocks around. */
export function sampleEdits(seed: number): (length: number, i: number) => SampleEdit {
  let state = seed;
  const random = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  const inserts = ['가', '\n', '\n\n', '# ', '- [ ] ', '```', '**', '> ', '[[', ']]', ''];
  return (length, i) => {
    const from = Math.floor(random() * length);
    const to = Math.min(length, from + (random() < 0.3 ? Math.floor(random() * 40) : 0));
    return { from, to, insert: inserts[i % inserts.length]! };
  };
}
