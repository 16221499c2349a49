import { linkedMatcher } from '$lib/context/unbuilt';
import type { ParamMatcher } from '@sveltejs/kit';

// Settings pages the settings sidebar and the user menu link to.
export const match: ParamMatcher = linkedMatcher('settings', '/settings');
