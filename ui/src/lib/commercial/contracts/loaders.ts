// The load functions of the contracts pages; the route files only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { pageAddresses } from './api';
import type {
  ApprovalQueue, QueuedContract, ComplianceData, ComplianceType, ContactsData, ContractDetails, ContractStatus, ContractType, OrganisationRef, RegisterRow, RetentionValues, SettingsData, TaxRate,
} from './contracts';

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
  complianceTypes: ComplianceType[];
  retentionDefaults: Partial<RetentionValues> | null;
  canManageSettings: boolean;
  progressClaimWorkflowTemplates: TemplateChoice[];
  executionWorkflowTemplates: TemplateChoice[];
  variationWorkflowTemplates: TemplateChoice[];
}

/** A workflow template switched on for the project, offered to a contract. */
export interface TemplateChoice { id: string; name: string; scope: 'Project' | 'Organisation' }

export interface ApprovalsData {
  contracts: ApprovalQueue<QueuedContract>;
  claims: ApprovalQueue<Record<string, unknown>>;
  variations: ApprovalQueue<Record<string, unknown>>;
}

export const approvalsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<ApprovalsData & Record<string, unknown>>(pageAddresses.approvals(params.organisationId!, params.projectId!));

export const registerLoad = ({ params }: { params: Params }) =>
  fetchNativeData<RegisterData & Record<string, unknown>>(pageAddresses.register(params.organisationId!, params.projectId!));

export const createLoad = ({ params }: { params: Params }) =>
  fetchNativeData<CreateData & Record<string, unknown>>(pageAddresses.create(params.organisationId!, params.projectId!));

export const detailsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<ContractDetails & Record<string, unknown>>(
    pageAddresses.details(params.organisationId!, params.projectId!, params.contractId!),
  );

export const contactsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<ContactsData & Record<string, unknown>>(pageAddresses.contacts(params.organisationId!, params.projectId!, params.contractId!));

export const complianceLoad = ({ params }: { params: Params }) =>
  fetchNativeData<ComplianceData & Record<string, unknown>>(
    pageAddresses.compliance(params.organisationId!, params.projectId!, params.contractId!),
  );

export const settingsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<SettingsData & Record<string, unknown>>(pageAddresses.settings(params.organisationId!, params.projectId!, params.contractId!));

export interface ToolsData {
  orgComplianceDocumentTypes: (ComplianceType & { isActive: boolean })[];
  retentionDefaults: Partial<RetentionValues> | null;
  orgRetentionDefaults: Partial<RetentionValues> | null;
  hasProjectRetentionOverride: boolean;
  canManage: boolean;
}

export const toolsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<ToolsData & Record<string, unknown>>(pageAddresses.tools(params.organisationId!, params.projectId!));

export interface OrganisationToolsData {
  orgContractTypes: ContractType[];
  orgContractStatuses: ContractStatus[];
  orgTaxRates: TaxRate[];
  orgComplianceDocumentTypes: ComplianceType[];
  orgRetentionDefaults: Partial<RetentionValues> | null;
  canManage: boolean;
}

export const organisationToolsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<OrganisationToolsData & Record<string, unknown>>(pageAddresses.organisationTools(params.organisationId!));
