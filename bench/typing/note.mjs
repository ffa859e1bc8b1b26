// Generated Korean notes for the typing benchmark: headings, paragraphs, bullet and
// ordered lists, tasks, wikilinks, image embeds, tables and display math, the same
// bytes on every run.

const words = [
  '오늘은', '회의에서', '정리한', '내용을', '다시', '살펴보았다', '문서의', '구조와', '흐름을',
  '바꾸기로', '했다', '서재', '노트', '링크', '연결', '생각', '기록', '작업', '계획', '검토',
  '한국어', '문장은', '조사가', '붙어서', '길어진다', '그래서', '편집기가', '빨라야', '한다',
];

/** A small deterministic generator (mulberry32). */
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const utf8 = (text) => Buffer.byteLength(text, 'utf8');

/** A table of `rows` body rows under a header, with inline formatting and math in its cells. */
function table(pick, rows, n) {
  const lines = [`| 항목 ${n} | 내용 | 수 |`, '| --- | :--- | ---: |'];
  for (let r = 0; r < rows; r += 1) lines.push(`| ${pick()} | **${pick()}** ${pick()} \`${r}\` | $x_${r}$ |`);
  return lines.join('\n');
}

const displayMath = (n) => `$$\n\\sum_{k=1}^{${n + 2}} k^2 = \\frac{n(n+1)(2n+1)}{6}\n$$`;

/**
 * A note of about `bytes` UTF-8 bytes holding `wikilinks` wikilinks, `images` image
 * embeds, `tables` tables of `tableRows` body rows and `mathBlocks` display-math blocks,
 * each spread evenly over it.
 */
export function generateNote({ bytes, wikilinks, images, tables = 0, tableRows = 10, mathBlocks = 0, seed = 7 }) {
  const next = random(seed);
  const pick = () => words[Math.floor(next() * words.length)];
  const sentence = (n) => Array.from({ length: n }, pick).join(' ') + '.';
  const blocks = [];
  let size = 0;
  let section = 0;
  const push = (text) => {
    blocks.push(text);
    size += utf8(text) + 2;
  };
  while (size < bytes) {
    section += 1;
    push(`${'#'.repeat(1 + (section % 3))} ${section}장 ${pick()} ${pick()}`);
    push(Array.from({ length: 3 }, () => sentence(8 + Math.floor(next() * 8))).join(' '));
    const kind = section % 3;
    const items = Array.from({ length: 4 }, (_, i) => {
      const text = sentence(5);
      if (kind === 0) return `- ${text}`;
      if (kind === 1) return `${i + 1}. ${text}`;
      return `- [${next() < 0.5 ? 'x' : ' '}] ${text}`;
    });
    push(items.join('\n'));
    push(`**${pick()}**은 ${sentence(6)} \`코드\` 그리고 *${pick()}*.`);
  }
  // Links and images go into evenly spaced paragraphs.
  const paragraphs = blocks.map((text, i) => i).filter((i) => !blocks[i].startsWith('#') && !blocks[i].includes('\n'));
  for (let i = 0; i < wikilinks; i += 1) {
    const at = paragraphs[Math.floor(((i + 0.5) * paragraphs.length) / wikilinks)];
    blocks[at] += ` [[노트 ${i}]]`;
  }
  for (let i = 0; i < images; i += 1) {
    const at = paragraphs[Math.floor(((i + 0.25) * paragraphs.length) / images)];
    blocks[at] += `\n\n![[그림 ${i}.png]]`;
  }
  // Tables and display math go after evenly spaced blocks (before the one that follows).
  const spread = (count, shift, make) => {
    for (let i = 0; i < count; i += 1) {
      const at = Math.floor(((i + shift) * blocks.length) / count);
      blocks[at] += `\n\n${make(i)}`;
    }
  };
  spread(tables, 0.4, (i) => table(pick, tableRows, i));
  spread(mathBlocks, 0.6, displayMath);
  return blocks.join('\n\n') + '\n';
}

export const oneMegabyteNote = () => generateNote({ bytes: 1_000_000, wikilinks: 500, images: 100 });
/** The 1 MB note with 50 tables of 10 rows and 20 display-math blocks added. */
export const richNote = () =>
  generateNote({ bytes: 1_000_000, wikilinks: 500, images: 100, tables: 50, tableRows: 10, mathBlocks: 20 });
export const tenKilobyteNote = () => generateNote({ bytes: 10_000, wikilinks: 5, images: 1, seed: 11 });
