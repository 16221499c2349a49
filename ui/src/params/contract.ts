import { linkedPage } from '$lib/context/unbuilt';
import type { ParamMatcher } from '@sveltejs/kit';

// A contract (/contracts/{contractId}): never one of the contracts pages the sidebar links to (those
// not built yet fall through to the "not available yet" state).
export const match: ParamMatcher = (value) => linkedPage('project', `/contracts/${value}`) === null;
