import { linkedMatcher } from '$lib/context/unbuilt';
import type { ParamMatcher } from '@sveltejs/kit';

// Administration pages the admin sidebar and the user menu link to.
export const match: ParamMatcher = linkedMatcher('admin', '/admin');
