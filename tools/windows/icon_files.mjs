// Writes the icon files the Windows build compiles into resources. Node only, no packages.
//
//   node icon_files.mjs pack OUT.ico IMAGE.png...   an icon file holding the PNG images as they are
//   node icon_files.mjs square SIZE OUT.png         a plain square image (until the drawn icons exist)
//   node icon_files.mjs fixture KIND OUT.ico        a 32 × 32 test icon: alpha, mask or mono
//
// The test fixtures' pixels follow fixturePixel below; the icon loader's tests compute the
// same values to check what the system hands back.
import { readFileSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const FIXTURE_SIDE = 32;

function u16(value) {
  const b = Buffer.alloc(2);
  b.writeUInt16LE(value);
  return b;
}

function u32(value) {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(value >>> 0);
  return b;
}

// The icon file: a directory of entries, then each image's bytes.
function iconFile(images) {
  const header = Buffer.concat([u16(0), u16(1), u16(images.length)]);
  let offset = header.length + 16 * images.length;
  const entries = images.map(({ width, height, bitCount, bytes }) => {
    const colours = bitCount < 8 ? 1 << bitCount : 0;
    const entry = Buffer.concat([
      Buffer.from([width >= 256 ? 0 : width, height >= 256 ? 0 : height, colours, 0]),
      u16(1),
      u16(bitCount),
      u32(bytes.length),
      u32(offset),
    ]);
    offset += bytes.length;
    return entry;
  });
  return Buffer.concat([header, ...entries, ...images.map((image) => image.bytes)]);
}

function pngSize(bytes) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!bytes.subarray(0, 8).equals(signature) || bytes.toString('latin1', 12, 16) !== 'IHDR') {
    throw new Error('not a PNG image');
  }
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const typed = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

// An RGBA PNG of one colour with a transparent one-pixel border.
function squarePng(side) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  const rows = [];
  for (let y = 0; y < side; y++) {
    const row = Buffer.alloc(1 + side * 4); // filter byte 0: none
    for (let x = 0; x < side; x++) {
      const inside = x > 0 && y > 0 && x < side - 1 && y < side - 1;
      row.set(inside ? [0x5b, 0x8c, 0xff, 0xff] : [0, 0, 0, 0], 1 + x * 4);
    }
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(Buffer.concat(rows))),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// The colour of the fixture pixel at (x, y), top row 0, as red, green, blue, alpha. Alpha is 0
// on every third diagonal so that a loader which drops zero alpha shows.
function fixturePixel(x, y) {
  return [(x * 8) & 0xff, (y * 8) & 0xff, (255 - x - y) & 0xff, (x + y) % 3 === 0 ? 0 : 0x40 + x + y];
}

// Opaque where the mask bit is 0: a checkerboard of 4 × 4 blocks.
function fixtureMaskBit(x, y) {
  return ((x >> 2) + (y >> 2)) % 2;
}

// Bitmap icon image: header (doubled height), colour rows, mask rows; both bottom-up, rows
// padded to 4 bytes.
function fixtureImage(kind) {
  const side = FIXTURE_SIDE;
  const bitCount = { alpha: 32, mask: 24, mono: 1 }[kind];
  if (!bitCount) throw new Error(`unknown fixture kind ${kind}`);
  const stride = (bits) => Math.ceil((side * bits) / 32) * 4;
  const palette = bitCount === 1 ? Buffer.from([0, 0, 0, 0, 255, 255, 255, 0]) : Buffer.alloc(0);
  const colour = Buffer.alloc(stride(bitCount) * side);
  const mask = Buffer.alloc(stride(1) * side);
  for (let row = 0; row < side; row++) {
    const y = side - 1 - row;
    for (let x = 0; x < side; x++) {
      const [r, g, b, a] = fixturePixel(x, y);
      const at = row * stride(bitCount);
      if (bitCount === 32) colour.set([b, g, r, a], at + x * 4);
      if (bitCount === 24) colour.set([b, g, r], at + x * 3);
      if (bitCount === 1 && fixtureMaskBit(x, y) === 0) colour[at + (x >> 3)] |= 0x80 >> (x & 7);
      if (fixtureMaskBit(x, y)) mask[row * stride(1) + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(side, 4);
  header.writeInt32LE(side * 2, 8);
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(bitCount, 14);
  header.writeUInt32LE(colour.length + mask.length, 20);
  if (bitCount === 1) header.writeUInt32LE(2, 32); // colours used
  return {
    width: side,
    height: side,
    bitCount,
    bytes: Buffer.concat([header, palette, colour, mask]),
  };
}

const [command, ...args] = process.argv.slice(2);
if (command === 'pack' && args.length >= 2) {
  const [out, ...pngs] = args;
  const images = pngs.map((path) => {
    const bytes = readFileSync(path);
    return { ...pngSize(bytes), bitCount: 32, bytes };
  });
  writeFileSync(out, iconFile(images));
} else if (command === 'square' && args.length === 2) {
  writeFileSync(args[1], squarePng(Number(args[0])));
} else if (command === 'fixture' && args.length === 2) {
  writeFileSync(args[1], iconFile([fixtureImage(args[0])]));
} else {
  console.error('usage: icon_files.mjs pack OUT.ico PNG... | square SIZE OUT.png | fixture KIND OUT.ico');
  process.exit(2);
}
