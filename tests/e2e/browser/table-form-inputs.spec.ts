import path from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { useTestBuildService } from '../support/test-build';
import { createVerifiedAccount, PASSWORD, uniqueEmail } from './auth-accounts';

// The shared form inputs on the test build's inputs page: the picture cropper, the phone field and the
// country and state pickers, in a real browser against the real service.

const service = useTestBuildService();

test.beforeEach(async ({ page }) => {
  await createVerifiedAccount(page.request, uniqueEmail('inputs'), PASSWORD, service);
  await page.goto(`${service.origin}/test-pages/form-inputs`);
  await expect(page.getByRole('heading', { name: 'Form inputs' })).toBeVisible();
});

/** Drops a file of the given type and size (a drawn picture for images) on the cropper's drop zone. */
async function dropFile(page: Page, type: string, width = 10, height = 10) {
  await page.getByRole('region', { name: 'Drop image here' }).evaluate(
    async (zone, { type, width, height }) => {
      let blob: Blob;
      if (type.startsWith('image/')) {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const ctx = canvas.getContext('2d')!;
        ctx.fillStyle = '#3366cc';
        ctx.fillRect(0, 0, width, height);
        blob = await new Promise<Blob>((r) => canvas.toBlob((b) => r(b!), type));
      } else {
        blob = new Blob(['%PDF-1.4\n'], { type });
      }
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], type.startsWith('image/') ? 'picture.png' : 'document.pdf', { type }));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    },
    { type, width, height },
  );
}

test('crops a wide picture across its full width to a 400 × 225 JPEG, and ignores a dropped PDF', async ({ page }) => {
  await dropFile(page, 'application/pdf');
  await expect(page.getByRole('dialog', { name: 'Crop image' })).toHaveCount(0);

  await dropFile(page, 'image/png', 3000, 1500);
  const dialog = page.getByRole('dialog', { name: 'Crop image' });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByLabel('Zoom')).toHaveValue('1');
  await dialog.getByRole('button', { name: 'Crop' }).click();
  await expect(dialog).toHaveCount(0);

  const cropped = page.getByTestId('cropped');
  await expect(cropped).toBeVisible();
  const result = await cropped.evaluate(async (img: HTMLImageElement) => {
    await img.decode();
    const blob = await (await fetch(img.src)).blob();
    return { width: img.naturalWidth, height: img.naturalHeight, type: blob.type };
  });
  expect(result).toEqual({ width: 400, height: 225, type: 'image/jpeg' });
});

test('keeps only the characters of a phone number and gives its E.164 form and validity', async ({ page }) => {
  const number = page.getByPlaceholder('Enter a phone number');
  const shown = page.getByTestId('phone-value');
  await number.pressSequentially('04a12 345 678');
  await expect(number).toHaveValue('0412 345 678');
  await expect(shown).toHaveText('+61412345678 valid');

  await number.fill('');
  await number.pressSequentially('0412');
  await expect(shown).toHaveText(/ not valid$/);

  await number.fill('');
  await number.pressSequentially('+64 21 123 4567');
  await expect(page.getByLabel('Country calling code')).toHaveValue('NZ');
  await expect(shown).toHaveText('+64211234567 valid');
});

test('loads a lower-case country and state by name and code, and a new country clears the state', async ({ page }) => {
  const shown = page.getByTestId('address-value');
  await expect(shown).toHaveText('australia|AU|New South Wales|AU-NSW');
  await expect(page.getByRole('button', { name: 'Country' })).toContainText('Australia');
  await expect(page.getByRole('button', { name: 'State / province' })).toContainText('New South Wales');

  await page.getByRole('button', { name: 'State / province' }).click();
  await page.getByPlaceholder('Search state / province...').fill('vic');
  await page.getByRole('option', { name: /Victoria/ }).click();
  await expect(shown).toHaveText('australia|AU|Victoria|AU-VIC');

  await page.getByRole('button', { name: 'Country' }).click();
  await page.getByPlaceholder('Search country...').fill('New Zealand');
  await page.getByRole('option', { name: /New Zealand$/ }).click();
  await expect(shown).toHaveText('New Zealand|NZ||');
  await expect(page.getByRole('button', { name: 'State / province' })).toContainText('Select state / province');
});
