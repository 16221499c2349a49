// The header of the root layout data and the switcher's view of it.

export interface HeaderOrganisation { id: string; name: string; logo?: string | null }
export interface HeaderProject { organisationId: string; organisationName: string; projectId: string; name: string; logo?: string | null }
export interface Header {
  organisations: HeaderOrganisation[];
  projects: HeaderProject[];
  userActiveOrganisation?: HeaderOrganisation | null;
}

export interface SwitcherGroup {
  id: string;
  name: string;
  logo: string | null;
  projects: { id: string; name: string; logo: string | null }[];
}

// Of two addresses for the same logo, the one carrying a recent upload's `?t=` suffix wins.
export function newerLogo(current: string | null | undefined, candidate: string | null | undefined): string | null {
  if (!current) return candidate ?? null;
  if (!candidate) return current;
  const stamp = (v: string) => Number(/[?&]t=(\d+)/.exec(v)?.[1] ?? -1);
  return stamp(candidate) > stamp(current) ? candidate : current;
}

/** The user's organisations with their projects, in order of first appearance. */
export function switcherGroups(header: Header | null | undefined): SwitcherGroup[] {
  const groups = new Map<string, SwitcherGroup>();
  const group = (id: string, name: string) => {
    if (!groups.has(id)) groups.set(id, { id, name, logo: null, projects: [] });
    return groups.get(id)!;
  };
  for (const o of header?.organisations ?? []) {
    const g = group(o.id, o.name);
    g.logo = newerLogo(g.logo, o.logo);
  }
  for (const p of header?.projects ?? []) {
    const g = group(p.organisationId, p.organisationName);
    const existing = g.projects.find((x) => x.id === p.projectId);
    if (existing) existing.logo = newerLogo(existing.logo, p.logo);
    else g.projects.push({ id: p.projectId, name: p.name, logo: p.logo ?? null });
  }
  return [...groups.values()];
}

/** Filters the groups by a search text over organisation and project names. */
export function filterGroups(groups: SwitcherGroup[], text: string): SwitcherGroup[] {
  const q = text.trim().toLowerCase();
  if (!q) return groups;
  return groups.flatMap((g) => {
    const projects = g.projects.filter((p) => p.name.toLowerCase().includes(q));
    if (projects.length || g.name.toLowerCase().includes(q)) return [{ ...g, projects }];
    return [];
  });
}

/** The switcher's label for the current place. */
export function switcherLabel(opts: { projectName?: string | null; organisationName?: string | null; organisationCount: number }): string {
  if (opts.projectName) return opts.projectName;
  if (opts.organisationName) return opts.organisationName;
  return opts.organisationCount === 0 ? 'Get Started' : 'Select Org or Project';
}
