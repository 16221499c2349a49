// The load functions of the budget pages; the route files only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { toolPageLoader } from '$lib/shared/tool-loader';
import { pageAddresses } from './api';
import type { BudgetData, Snapshot } from './budget';

type Params = Partial<Record<string, string>>;

export interface HistoryEntry {
  id: string;
  eventType: string;
  budgetCode: string | null;
  budgetDescription: string | null;
  performedBy: { name: string; email: string | null };
  dateCreated: string;
  payload: unknown;
}

export const budgetLoad = ({ params, url }: { params: Params; url: URL }) =>
  fetchNativeData<{ budgetData: BudgetData }>(
    pageAddresses.budget(params.organisationId!, params.projectId!, url.searchParams.get('snapshotId')),
  );

export const historyLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ history: HistoryEntry[] }>(pageAddresses.history(params.organisationId!, params.projectId!));

export const snapshotsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ snapshots: Snapshot[]; canManage: boolean }>(pageAddresses.snapshots(params.organisationId!, params.projectId!));

export interface CostType {
  id: string;
  code: string;
  name: string;
  description: string | null;
  isActive?: boolean;
  inUse?: boolean;
}
export interface CostCode extends CostType {
  parentCostCodeId: string | null;
  level: number;
  order: number;
}

/** The organisation's catalogues, or the project's switches of them. */
export const budgetCodesLoad = toolPageLoader<{ costTypes: CostType[]; costCodes: CostCode[]; canManage: boolean }>((scope) =>
  scope.projectId ? pageAddresses.projectTools(scope.organisationId, scope.projectId) : pageAddresses.organisationTools(scope.organisationId),
);
