import { projectRecordMatcher } from '$lib/context/unbuilt';
import type { ParamMatcher } from '@sveltejs/kit';

// An inspection (/inspections/{id}), never one of the section's linked pages.
export const match: ParamMatcher = projectRecordMatcher('/inspections');
