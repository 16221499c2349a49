import { linkedPage } from '$lib/context/unbuilt';
import type { ParamMatcher } from '@sveltejs/kit';

// A document of the register (/documents/{documentId}): never one of the documents pages the sidebar
// links to (those not built yet fall through to the "not available yet" state).
export const match: ParamMatcher = (value) => linkedPage('project', `/documents/${value}`) === null;
