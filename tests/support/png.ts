// Writes small RGBA PNG files from a function of the pixel position: test pictures made at run
// time, so none is kept in the repository.
import { crc32, deflateSync } from 'node:zlib';

export type Rgba = readonly [number, number, number, number];

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** 8 bits per channel of colour type 6 (RGBA) or 2 (RGB); rows unfiltered, not interlaced. */
function png(width: number, height: number, colourType: 2 | 6, rows: Buffer): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, colourType, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** A PNG of `width` × `height` (8-bit RGBA, no filtering). */
export function encodePng(width: number, height: number, pixel: (x: number, y: number) => Rgba): Buffer {
  const rows = Buffer.alloc(height * (1 + width * 4));
  for (let y = 0; y < height; y++) {
    const row = y * (1 + width * 4);
    for (let x = 0; x < width; x++) rows.set(pixel(x, y), row + 1 + x * 4);
  }
  return png(width, height, 6, rows);
}

/** A PNG data URL of one colour. */
export function plainPngDataUrl(size: number, colour: Rgba): string {
  return `data:image/png;base64,${encodePng(size, size, () => colour).toString('base64')}`;
}

/**
 * A black RGB PNG, of any size the decoder takes: the rows are zeros, so even a huge one is a
 * small file. `rows` below `height` cuts the picture's data short.
 */
export function blackPng(width: number, height: number, rows = height): Buffer {
  return png(width, height, 2, Buffer.alloc(rows * (1 + width * 3)));
}
