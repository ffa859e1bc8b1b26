// The Markdown link of a stored file. Apart from the editor's code, so that the
// explorer can build such links without loading the editor.

export const ImageMimeTypes: readonly string[] = [
  'image/png',
  'image/jpeg',
  'image/gif',
  'image/webp',
  'image/avif',
  'image/bmp',
];

const IMAGE_NAME = /\.(png|jpe?g|gif|webp|avif|bmp|svg)$/i;

export const isImageMime = (type: string): boolean => ImageMimeTypes.includes(type.toLowerCase());

/** Names of pictures: a dot and png, jpg, jpeg, gif, webp, avif, bmp or svg at the end, any letter case. */
export const isImageName = (name: string): boolean => IMAGE_NAME.test(name);

/** An image link for a picture (by its type or its name), else a plain link; the target in angle brackets. */
export function droppedFileLink(file: { name: string; type: string }, target: string): string {
  const name = file.name;
  if (isImageMime(file.type) || isImageName(name)) {
    const dot = name.lastIndexOf('.');
    const alt = (dot >= 0 ? name.slice(0, dot) : name).replace(/[[\]]/g, '').trim();
    return `![${alt || 'image'}](<${target}>)`;
  }
  const label = name.replace(/[[\]]/g, '').trim() || target.split('/').pop() || 'file';
  return `[${label}](<${target}>)`;
}
