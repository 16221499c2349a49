/** The longest side of a cropped picture, in pixels. */
export const MAX_CROP_SIDE = 400;
export const CROP_QUALITY = 0.85;

/** A rectangle in the picture's own pixels. */
export interface CropArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The output size of a crop: scaled down, keeping its proportions, so that the longer side is 400 when either exceeds it. */
export function cropOutputSize(width: number, height: number): { width: number; height: number } {
  if (width <= MAX_CROP_SIDE && height <= MAX_CROP_SIDE) return { width: Math.round(width), height: Math.round(height) };
  const scale = MAX_CROP_SIDE / Math.max(width, height);
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

/**
 * The part of the picture under the crop frame. The picture is shown fitted inside the frame at zoom 1,
 * scaled by the zoom, and moved by (offsetX, offsetY) frame pixels from the frame's centre.
 */
export function cropArea(
  image: { width: number; height: number },
  frame: { width: number; height: number },
  zoom: number,
  offsetX = 0,
  offsetY = 0,
): CropArea {
  const scale = Math.min(frame.width / image.width, frame.height / image.height) * zoom;
  const width = frame.width / scale;
  const height = frame.height / scale;
  return {
    x: image.width / 2 - (frame.width / 2 + offsetX) / scale,
    y: image.height / 2 - (frame.height / 2 + offsetY) / scale,
    width,
    height,
  };
}

/** Only pictures are taken: a file whose type begins with `image/`. */
export function isImageFile(file: { type: string } | null | undefined): boolean {
  return !!file && file.type.startsWith('image/');
}

/** Draws the area on a canvas of the output size with high-quality smoothing and encodes it as JPEG at 0.85. */
export function cropToJpeg(image: CanvasImageSource, area: CropArea): Promise<Blob> {
  const size = cropOutputSize(area.width, area.height);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return Promise.reject(new Error('Canvas is not available'));
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, size.width, size.height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, area.x, area.y, area.width, area.height, 0, 0, size.width, size.height);
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('The picture could not be encoded'))), 'image/jpeg', CROP_QUALITY),
  );
}

/** The kinds of picture the forms upload. */
export type PictureKind = 'avatar' | 'logo' | 'photo';

/** The extension of an uploaded picture: png, webp, else jpg. */
export function pictureExtension(contentType: string): string {
  if (contentType === 'image/png') return 'png';
  if (contentType === 'image/webp') return 'webp';
  return 'jpg';
}

/** The picture behind a cropped address as the file a form uploads (`avatar.jpg`, `logo.png`, ...). */
export async function pictureFile(address: string, kind: PictureKind): Promise<File> {
  const blob = await (await fetch(address)).blob();
  return new File([blob], `${kind}.${pictureExtension(blob.type)}`, { type: blob.type || 'image/jpeg' });
}

/** The address shown after an upload: the returned one with the time appended, so no cached copy is shown. */
export function freshPictureUrl(url: string, now = Date.now()): string {
  return `${url}${url.includes('?') ? '&' : '?'}t=${now}`;
}
