import { projectRecordMatcher } from '$lib/context/unbuilt';
import type { ParamMatcher } from '@sveltejs/kit';

// A contract (/contracts/{id}), never one of the section's linked pages.
export const match: ParamMatcher = projectRecordMatcher('/contracts');
