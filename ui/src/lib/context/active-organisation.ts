import { loadFullPage } from '$lib/core/platform';
import { toast } from '$lib/shared/toast';
import { getJson, send } from '$lib/api/send';

// The user menu's "Active Organisation" submenu: the user's memberships and switching between them.

export interface Membership {
  organisationId: string;
  organisation: { name: string; logoUrl?: string | null; avatarUrl?: string | null };
}

export async function loadMemberships(): Promise<Membership[]> {
  const reply = await getJson<{ data?: Membership[] }>('/api/organisations/user');
  return reply?.data ?? [];
}

let switching = false;

/** Makes an organisation the active one and reloads the dashboard as a full page; a second choice meanwhile is ignored. */
export async function setActiveOrganisation(organisationId: string, onSwitched?: (id: string, name: string) => void): Promise<void> {
  if (switching) return;
  switching = true;
  try {
    const sent = await send('POST', '/api/settings/profile/organisation/set-active', { organisationId });
    if (sent.status >= 200 && sent.status < 300) {
      toast.loading(sent.reply.message || 'Setting active organisation...');
      onSwitched?.(String(sent.reply.organisationId ?? organisationId), String(sent.reply.organisationName ?? ''));
      loadFullPage('/dashboard/');
      return;
    }
    toast.error(sent.reply.error || 'Failed to set active organisation');
  } catch {
    toast.error('Failed to set active organisation');
  }
  switching = false;
}
