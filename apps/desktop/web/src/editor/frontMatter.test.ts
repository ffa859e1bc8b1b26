import { describe, expect, it, vi } from 'vitest';
import { parseFlowList, parseProperties, propertyIconKind, rawValueText, type FrontmatterProperty } from './frontMatter';
import { NO_PROPERTIES, renderFrontmatterCard, type FrontmatterCardOptions } from './frontMatterCard';

const lines = (...l: string[]) => l.join('\n');

describe('parseProperties', () => {
  it.each<[string, string, FrontmatterProperty[]]>([
    ['empty body', '', []],
    ['only blank lines', '\n  \n', []],
    ['scalar, the value after the first colon', 'url: a:b', [{ kind: 'text', key: 'url', value: 'a:b' }]],
    ['quotes removed', 'title: "제목: 부제"', [{ kind: 'text', key: 'title', value: '제목: 부제' }]],
    ['single quotes', "a: 'x'", [{ kind: 'text', key: 'a', value: 'x' }]],
    ['a lone quote stays', 'a: "', [{ kind: 'text', key: 'a', value: '"' }]],
    ['empty value', 'a:', [{ kind: 'text', key: 'a', value: '' }]],
    ['flow list', 'tags: [일기, 생각]', [{ kind: 'list', key: 'tags', items: ['일기', '생각'] }]],
    ['empty flow list', 'a: []', [{ kind: 'list', key: 'a', items: [] }]],
    ['flow list with a nested bracket is text', 'a: [[노트]]', [{ kind: 'text', key: 'a', value: '[[노트]]' }]],
    ['block list', lines('tags:', '  - 일기', '', '  - "생각"', '  -'), [{ kind: 'list', key: 'tags', items: ['일기', '생각', ''] }]],
    ['block list whose items hold "a: b" is raw', lines('x:', '  - a: b'), [{ kind: 'raw', key: 'x', lines: ['x:', '  - a: b'] }]],
    ['nested mapping is raw', lines('x:', '  y: 1'), [{ kind: 'raw', key: 'x', lines: ['x:', '  y: 1'] }]],
    ['block scalar is raw', lines('summary: |', '  첫 줄', '  둘째 줄'), [{ kind: 'raw', key: 'summary', lines: ['summary: |', '  첫 줄', '  둘째 줄'] }]],
    ['anchor and alias are raw', lines('a: &x 1', 'b: *x'), [{ kind: 'raw', key: 'a', lines: ['a: &x 1'] }, { kind: 'raw', key: 'b', lines: ['b: *x'] }]],
    ['an inline value with an indented line after it is raw', lines('a: 1', '  2'), [{ kind: 'raw', key: 'a', lines: ['a: 1', '  2'] }]],
    ['comment line', '# 메모', [{ kind: 'raw', key: '', lines: ['# 메모'] }]],
    ['no blank after the colon', 'key:value', [{ kind: 'raw', key: '', lines: ['key:value'] }]],
    ['a list item at the top is no key', '- 항목', [{ kind: 'raw', key: '', lines: ['- 항목'] }]],
    ['a key may start with "-" and a letter', '-x: 1', [{ kind: 'text', key: '-x', value: '1' }]],
    [
      'parsing goes on after the continuation',
      lines('a:', '  - 1', 'b: 2'),
      [
        { kind: 'list', key: 'a', items: ['1'] },
        { kind: 'text', key: 'b', value: '2' },
      ],
    ],
  ])('%s', (_name, body, expected) => {
    expect(parseProperties(body)).toEqual(expected);
  });

  it.each<[string, string[] | null]>([
    ["[a, 'b, c']", ['a', 'b, c']],
    ['[a,, b,]', ['a', 'b']],
    ['[]', []],
    ['[{a}]', null],
    ['a, b', null],
  ])('parseFlowList %s', (value, expected) => {
    expect(parseFlowList(value)).toEqual(expected);
  });

  it('a raw value is the rest of its first line and the continuation dedented', () => {
    const [summary] = parseProperties(lines('summary: |', '    첫 줄', '      들여 쓴 줄', '', '    끝'));
    expect(rawValueText(summary as FrontmatterProperty & { kind: 'raw' })).toBe('|\n첫 줄\n  들여 쓴 줄\n\n끝');
    const [nested] = parseProperties(lines('x:', '  y: 1'));
    expect(rawValueText(nested as FrontmatterProperty & { kind: 'raw' })).toBe('y: 1');
  });
});

describe('propertyIconKind', () => {
  it.each<[string, string]>([
    ['date: 2024-05-01', 'date'],
    ['date: 2024-05-01T9:30:15.25+09:00', 'date'],
    ['date: 2024-05-01 09:30Z', 'date'],
    ['date: 2024-5-1', 'text'],
    ['link: [[노트]]', 'link'],
    ['link: https://example.com/a', 'link'],
    ['link: HTTP://EXAMPLE.COM', 'link'],
    ['link: [[a]] 그리고 [[b]]', 'text'],
    ['tags: 일기', 'tag'],
    ['Tag: [a]', 'tag'],
    ['tags:', 'text'],
    ['refs: ["[[a]]", "[[b]]"]', 'text'],
    ['refs:\n  - "[[a]]"\n  - [[b|별칭]]', 'link'],
    ['items: [a, b]', 'list'],
    ['x: |', 'text'],
  ])('%s', (line, kind) => {
    expect(propertyIconKind(parseProperties(line)[0]!)).toBe(kind);
  });

});

const card = (body: string, onLink?: FrontmatterCardOptions['onLink']) =>
  renderFrontmatterCard(`---\n${body}${body === '' ? '' : '\n'}---`, onLink ? { onLink } : {});

const texts = (root: Element, selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);

describe('renderFrontmatterCard', () => {
  it('shows "속성 없음" without properties', () => {
    const el = card('');
    expect(el.className).toBe('mf-frontmatter-card');
    expect(texts(el, '.mf-prop-empty')).toEqual([NO_PROPERTIES]);
  });

  it.each(['tags: [일기, 생각]', 'tags: 일기, #생각', 'tags:\n  - 일기\n  - 생각'])('%s gives two tag chips', (body) => {
    const el = card(body);
    expect(texts(el, '.mf-prop-chip.mf-prop-tag')).toEqual(['일기', '생각']);
    expect(el.querySelector('.mf-prop-key')?.getAttribute('title')).toBe('tags');
    expect(el.querySelector('.mf-prop-icon')?.getAttribute('aria-hidden')).toBe('true');
  });

  it('rows: key cell with icon and text, raw values, wide rows, chips with links', () => {
    const el = card(lines('summary: |', '  가', '  나', '# 메모', 'refs:', '  - a', '  - "[[b|별칭]]"', 'link: 보기 [[노트]] 끝'));
    const rows = [...el.querySelectorAll('.mf-prop-row')];
    expect(rows.map((r) => r.className)).toEqual(['mf-prop-row', 'mf-prop-row mf-prop-wide', 'mf-prop-row', 'mf-prop-row']);
    expect(texts(el, '.mf-prop-key-text')).toEqual(['summary', 'refs', 'link']);
    expect(texts(el, '.mf-prop-raw')).toEqual(['|\n가\n나', '# 메모']);
    expect(rows[1]!.querySelector('.mf-prop-key')).toBeNull();
    expect(texts(rows[2]!, '.mf-prop-chip')).toEqual(['a', '별칭']);
    const link = rows[2]!.querySelector<HTMLElement>('.mf-wikilink.mf-prop-link')!;
    expect([link.textContent, link.title]).toEqual(['별칭', 'b']);
    expect(rows[3]!.querySelector('.mf-prop-value')!.textContent).toBe('보기 노트 끝');
  });

  it('values are text, never HTML', () => {
    const el = card('title: <img src=x onerror=alert(1)> [[<b>노트</b>]]');
    expect(el.querySelector('img, b')).toBeNull();
    expect(el.querySelector('.mf-prop-value')!.textContent).toBe('<img src=x onerror=alert(1)> <b>노트</b>');
  });

  it('a press on a link or tag goes to onLink; taken presses stop there', () => {
    const onLink = vi.fn((target: unknown, event: MouseEvent) => event.ctrlKey);
    const el = card(lines('tags: [일기]', 'link: [[노트|별칭]]'), onLink);
    const outer = vi.fn();
    el.addEventListener('mousedown', outer);
    const press = (selector: string, ctrlKey: boolean) => {
      const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, ctrlKey });
      el.querySelector(selector)!.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press('.mf-prop-tag', true)).toBe(true);
    expect(press('.mf-prop-link', false)).toBe(false);
    expect(onLink.mock.calls.map((call) => call[0])).toEqual([
      { kind: 'tag', tag: '#일기' },
      { kind: 'wikilink', inner: '노트|별칭' },
    ]);
    expect(outer).toHaveBeenCalledTimes(1);
  });
});
