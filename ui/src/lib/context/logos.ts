import { resolveUrl } from '$lib/core/platform';

// Logo and picture addresses of organisations and projects. "Building" (or nothing) means no logo.

/** The address to show for a stored logo value, or null for the building icon. */
export function logoAddress(value: string | null | undefined): string | null {
  if (!value || value === 'Building') return null;
  if (value.startsWith('http') || value.startsWith('blob:') || value.startsWith('data:')) return value;
  if (value.startsWith('/api/organisations/image/') || value.startsWith('/api/projects/image/')) return resolveUrl(value);
  if (value.startsWith('/')) return resolveUrl(value);
  const prefix = value.startsWith('projects/') ? '/api/projects/image/' : '/api/organisations/image/';
  return resolveUrl(prefix + value);
}
