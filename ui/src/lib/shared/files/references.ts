import { apiFetch } from '$lib/api/client';

export const REFERENCE_TYPES = [
  'file', 'document', 'whiteboard', 'contract', 'meeting', 'observation', 'mail', 'submittal', 'incident', 'inspection',
  'permit', 'method_statement', 'induction', 'sds', 'equipment', 'booking', 'site_message', 'site_diary',
  'project-photo', 'procurement', 'program',
] as const;
export type ReferenceType = (typeof REFERENCE_TYPES)[number];

/** How any record attaches a stored file or points at a record of another module. */
export interface AttachmentReference {
  id?: string;
  referenceType: ReferenceType;
  referenceId: string;
  fileName: string;
  fileSize?: number | null;
  contentType?: string | null;
  fileKey?: string | null;
  storageKey?: string | null;
  url?: string | null;
  /** The thumbnail address of a stored picture or PDF. */
  thumbnailUrl?: string | null;
  status?: string | null;
}

export const TYPE_LABELS: Record<Exclude<ReferenceType, 'file'>, string> = {
  document: 'Document',
  whiteboard: 'Whiteboard',
  contract: 'Contract',
  meeting: 'Meeting',
  observation: 'Observation',
  mail: 'Mail',
  submittal: 'Submittal',
  incident: 'Incident',
  inspection: 'Inspection',
  permit: 'Permit',
  method_statement: 'Method Statement',
  induction: 'Induction',
  sds: 'Safety Data Sheet',
  equipment: 'Equipment',
  booking: 'Booking',
  site_message: 'Site Message',
  site_diary: 'Site Diary',
  'project-photo': 'Photo',
  procurement: 'Procurement',
  program: 'Program',
};

export interface ResolvedReference {
  referenceType: ReferenceType;
  referenceId: string;
  displayNumber: string;
  displayName: string;
  status: string;
  modulePath: string;
}

export const RESOLVE_TTL_MS = 5 * 60 * 1000;

const cacheKey = (r: { referenceType: string; referenceId: string }) => `${r.referenceType}:${r.referenceId}`;

/**
 * Resolved references, kept for five minutes each by `{referenceType}:{referenceId}`; only references not
 * in the cache are asked for.
 */
export class ReferenceCache {
  private entries = new Map<string, { at: number; value: ResolvedReference }>();
  constructor(private readonly now: () => number = Date.now) {}

  get(ref: { referenceType: string; referenceId: string }): ResolvedReference | undefined {
    const entry = this.entries.get(cacheKey(ref));
    if (!entry) return undefined;
    if (this.now() - entry.at >= RESOLVE_TTL_MS) {
      this.entries.delete(cacheKey(ref));
      return undefined;
    }
    return entry.value;
  }

  missing<T extends { referenceType: string; referenceId: string }>(refs: T[]): T[] {
    const seen = new Set<string>();
    return refs.filter((r) => {
      const key = cacheKey(r);
      if (r.referenceType === 'file' || seen.has(key) || this.get(r)) return false;
      seen.add(key);
      return true;
    });
  }

  put(values: ResolvedReference[]): void {
    const at = this.now();
    for (const value of values) this.entries.set(cacheKey(value), { at, value });
  }
}

export const referenceCache = new ReferenceCache();

/** Resolves the references of a project that are not cached; answers every resolved one known now. */
export async function resolveReferences(
  organisationId: string,
  projectId: string,
  refs: AttachmentReference[],
  cache: ReferenceCache = referenceCache,
): Promise<Map<string, ResolvedReference>> {
  const ask = cache.missing(refs);
  if (ask.length) {
    const res = await apiFetch(`/api/project/${organisationId}/${projectId}/resolve-references`, {
      method: 'POST',
      body: JSON.stringify({ references: ask.map(({ referenceType, referenceId }) => ({ referenceType, referenceId })) }),
    });
    if (res.ok) {
      const body = (await res.json()) as { data?: ResolvedReference[] };
      cache.put(body.data ?? []);
    } else {
      console.error(`[resolveReferences] ${res.status}`);
    }
  }
  const out = new Map<string, ResolvedReference>();
  for (const r of refs) {
    const hit = cache.get(r);
    if (hit) out.set(cacheKey(r), hit);
  }
  return out;
}

export function referenceKey(r: { referenceType: string; referenceId: string }): string {
  return cacheKey(r);
}
