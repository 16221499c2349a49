import { linkedMatcher } from '$lib/context/unbuilt';
import type { ParamMatcher } from '@sveltejs/kit';

// The organisation's tool pages its sidebar links to (kept apart so that no project catch-all takes them).
export const match: ParamMatcher = linkedMatcher('organisation', '/tools');
