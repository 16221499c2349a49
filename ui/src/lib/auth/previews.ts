// Sign-in previews: who last signed in with each provider, offered back as "Continue as ...".

export type Provider = 'google' | 'microsoft' | 'apple';
export const PROVIDERS: { id: Provider; label: string }[] = [
  { id: 'google', label: 'Google' },
  { id: 'microsoft', label: 'Microsoft' },
  { id: 'apple', label: 'Apple' },
];

export interface AccountPreview {
  provider: Provider;
  email: string;
  name: string;
  lastUsed: number;
}

const KEY = 'oauth_account_previews';

export function readPreviews(): Partial<Record<Provider, AccountPreview>> {
  try {
    const raw = localStorage.getItem(KEY);
    const parsed = raw ? JSON.parse(raw) : {};
    return parsed && typeof parsed === 'object' ? parsed : {};
  } catch (e) {
    console.error('[OAuth Previews] Failed to read stored previews:', e);
    return {};
  }
}

function write(previews: Partial<Record<Provider, AccountPreview>>): void {
  try {
    localStorage.setItem(KEY, JSON.stringify(previews));
  } catch (e) {
    console.error('[OAuth Previews] Failed to store previews:', e);
  }
}

export function storePreview(provider: Provider, email: string, name: string): void {
  write({ ...readPreviews(), [provider]: { provider, email, name, lastUsed: Date.now() } });
}

export function forgetPreview(provider: Provider): void {
  const previews = readPreviews();
  delete previews[provider];
  write(previews);
}
