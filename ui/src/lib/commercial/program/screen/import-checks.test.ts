import { describe, expect, it } from 'vitest';
import { MAX_IMPORT_BYTES, importRefusal } from './import-checks';

describe('XML import checks', () => {
  it.each([
    [{ name: 'plan.xml', size: 1000 }, 0, false, null],
    [{ name: 'PLAN.XML', size: MAX_IMPORT_BYTES }, 0, false, null],
    [{ name: 'plan.mpp', size: 1000 }, 0, false, 'Please select an XML file (.xml)'],
    [{ name: 'plan.xml', size: MAX_IMPORT_BYTES + 1 }, 0, false, 'File too large. Maximum size is 50MB.'],
    [{ name: 'plan.xml', size: 1000 }, 12, false, 'Program has 12 existing tasks. Enable "Replace existing data" to proceed.'],
    [{ name: 'plan.xml', size: 1000 }, 12, true, null],
  ])('%j into %i tasks (replace %s): %s', (file, tasks, replace, refusal) => {
    expect(importRefusal(file, tasks, replace)).toBe(refusal);
  });
});
