// The load functions of the contracts pages; the route files only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { pageAddresses } from './api';
import type { ContractDetails, ContractStatus, ContractType, OrganisationRef, RegisterRow, TaxRate } from './contracts';

type Params = Partial<Record<string, string>>;

export interface RegisterData {
  contracts: {
    data: RegisterRow[];
    isHostOrganisation: boolean;
    contractStatuses: ContractStatus[];
    organisations: Record<string, OrganisationRef>;
    canCreate: boolean;
    canDelete: boolean;
  };
}

export interface CreateData {
  contractTypes: ContractType[];
  contractStatuses: ContractStatus[];
  taxRates: TaxRate[];
  organisations: Record<string, OrganisationRef>;
  canManageSettings: boolean;
}

export const registerLoad = ({ params }: { params: Params }) =>
  fetchNativeData<RegisterData & Record<string, unknown>>(pageAddresses.register(params.organisationId!, params.projectId!));

export const createLoad = ({ params }: { params: Params }) =>
  fetchNativeData<CreateData & Record<string, unknown>>(pageAddresses.create(params.organisationId!, params.projectId!));

export const detailsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<ContractDetails & Record<string, unknown>>(
    pageAddresses.details(params.organisationId!, params.projectId!, params.contractId!),
  );
