import { linkedMatcher } from '$lib/context/unbuilt';
import type { ParamMatcher } from '@sveltejs/kit';

// Public pages of a project its public sidebar links to.
export const match: ParamMatcher = linkedMatcher('public-project');
