import { describe, expect, it } from 'vitest';
import { categoryHeading, hasCode, hasModule, isOwnerTemplate, templatePercent, type PermissionRow } from './check';
import { PRESETS, PROJECT_CODES } from './codes';

describe('permission map checks', () => {
  it.each([
    [undefined, 'mail', true],
    [{}, 'mail', false],
    [{ mail: [] }, 'mail', false],
    [{ mail: ['can_view_mail'] }, 'mail', true],
    [{ mail: ['can_view_mail'] }, 'documents', false],
  ])('module availability of %j for %s is %s', (map, category, expected) => {
    expect(hasModule(map as never, category)).toBe(expected);
  });

  it.each([
    [undefined, true],
    [{}, false],
    [{ contracts: ['can_view_contracts'] }, false],
    [{ contracts: ['can_create_contracts'] }, true],
  ])('holding can_create_contracts with %j is %s', (map, expected) => {
    expect(hasCode(map as never, 'contracts', 'can_create_contracts')).toBe(expected);
  });
});

describe('templates', () => {
  const row = (id: string, on: boolean): PermissionRow => ({ id, name: id, templates: { t: on } });
  it('3 of 7 permissions is 43 per cent; no rows is 0', () => {
    const rows = [1, 2, 3, 4, 5, 6, 7].map((i) => row(`p${i}`, i <= 3));
    expect(templatePercent(rows, 't')).toBe(43);
    expect(templatePercent([], 't')).toBe(0);
  });
  it.each([['Owner', true], ['Project OWNER', true], ['Site Manager', false]])('%s is owner: %s', (name, expected) => {
    expect(isOwnerTemplate(name)).toBe(expected);
  });
  it('category headings', () => {
    expect(categoryHeading('site_diary')).toBe('Site Diary');
    expect(categoryHeading('ai_chat')).toBe('AI Chat');
    expect(categoryHeading('sds')).toBe('Safety Data Sheets');
    expect(categoryHeading(null)).toBe('General');
  });
  it('presets draw only on codes of their scope', () => {
    for (const preset of PRESETS.project) for (const code of preset.codes) expect(PROJECT_CODES).toContain(code);
    const pm = PRESETS.project.find((p) => p.name === 'Project Manager')!;
    expect(pm.codes).not.toContain('can_view_cashflow');
    expect(new Set(PROJECT_CODES).size).toBe(PROJECT_CODES.length);
  });
});
