import { organisationCashflowLoad } from '$lib/commercial/cashflow/loaders';
import type { PageLoad } from './$types';

export const load: PageLoad = organisationCashflowLoad;
