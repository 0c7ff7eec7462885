/** The picture's side in pixels, and the JPEG quality it is sent in. */
export const AVATAR_SIDE = 256;
const AVATAR_QUALITY = 0.85;

/**
 * The centre square of an image file, scaled to 256 × 256 and encoded as a JPEG data URL.
 * Rejects when the file does not decode as an image. Transparent areas come out black: JPEG has
 * no alpha, and the canvas is composited onto black when encoded.
 */
export async function makeAvatarImage(file: Blob): Promise<string> {
  const bitmap = await createImageBitmap(file);
  try {
    const side = Math.min(bitmap.width, bitmap.height);
    const canvas = document.createElement('canvas');
    canvas.width = AVATAR_SIDE;
    canvas.height = AVATAR_SIDE;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2D canvas context');
    // Shrinking a large photo to 256 px loses less detail this way than with the default.
    context.imageSmoothingQuality = 'high';
    context.drawImage(
      bitmap,
      (bitmap.width - side) / 2,
      (bitmap.height - side) / 2,
      side,
      side,
      0,
      0,
      AVATAR_SIDE,
      AVATAR_SIDE,
    );
    return canvas.toDataURL('image/jpeg', AVATAR_QUALITY);
  } finally {
    // The decoded bitmap can be large; it is used once.
    bitmap.close();
  }
}
