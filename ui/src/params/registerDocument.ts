import { projectRecordMatcher } from '$lib/context/unbuilt';
import type { ParamMatcher } from '@sveltejs/kit';

// A document of the register (/documents/{id}), never one of the section's linked pages.
export const match: ParamMatcher = projectRecordMatcher('/documents');
