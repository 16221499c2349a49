// The load functions of the cashflow screens (project and organisation).
import { fetchNativeData } from '$lib/api/native-data';
import { pageAddresses } from '$lib/commercial/program/api';
import type { CashflowData } from './cashflow';

type Params = Partial<Record<string, string>>;

export const projectCashflowLoad = ({ params }: { params: Params }) =>
  fetchNativeData<CashflowData & Record<string, unknown>>(pageAddresses.projectCashflow(params.organisationId!, params.projectId!));

export const organisationCashflowLoad = ({ params }: { params: Params }) =>
  fetchNativeData<CashflowData & Record<string, unknown>>(pageAddresses.organisationCashflow(params.organisationId!));
