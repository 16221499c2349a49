import { describe, expect, it } from 'vitest';
import { entryLabels, sidebarGroups } from './sidebar';

const project = (extra: object) => entryLabels(sidebarGroups({ kind: 'project', prefix: '/o/p', ...extra }));

describe('project sidebar', () => {
  it('without a map shows every module; with an empty map none', () => {
    const all = project({});
    expect(all).toEqual(expect.arrayContaining(['Procurement', 'Contracts', 'Whiteboard', 'Settings', 'Tools', 'Permissions']));
    expect(project({ permissions: {} })).toEqual(['Project Dashboard', 'My Items']);
  });
  it('a partner organisation sees no procurement, reports or administration', () => {
    const labels = project({ isHostOrganisation: false });
    for (const hidden of ['Procurement', 'Reports', 'Settings', 'Tools', 'Permissions']) expect(labels).not.toContain(hidden);
    expect(labels).toContain('Contracts');
  });
  it('sub-entries and add buttons follow codes', () => {
    const groups = sidebarGroups({ kind: 'project', prefix: '/o/p', permissions: { contracts: ['can_view_contracts'] } });
    const contracts = groups.flatMap((g) => g.entries).find((e) => e.label === 'Contracts')!;
    expect(contracts.children!.map((c) => c.label)).toEqual(['All Contracts']);
    expect(contracts.children![0].href).toBe('/o/p/contracts/register');
    expect(contracts.children![0].add).toBeUndefined();
    const full = sidebarGroups({ kind: 'project', prefix: '/o/p', permissions: { contracts: ['can_create_contracts', 'can_view_direct_costs'] } });
    const c2 = full.flatMap((g) => g.entries).find((e) => e.label === 'Contracts')!;
    expect(c2.children!.map((c) => c.label)).toEqual(['All Contracts', 'Direct Costs']);
    expect(c2.children![0].add).toEqual({ href: '/o/p/contracts/create' });
  });
});

describe('organisation sidebar', () => {
  it('hides organisation modules without access and the administration group outside the primary organisation', () => {
    const labels = entryLabels(sidebarGroups({ kind: 'organisation', prefix: '/o', organisationAccess: false, isPrimaryOrganisation: false }));
    expect(labels).toEqual(['Organisation Dashboard', 'Reports', 'Directory', 'People', 'Documents', 'All Documents', 'Whiteboard']);
  });
});
