import { linkedMatcher } from '$lib/context/unbuilt';
import type { ParamMatcher } from '@sveltejs/kit';

// Addresses under a project that its sidebar links to.
export const match: ParamMatcher = linkedMatcher('project');
