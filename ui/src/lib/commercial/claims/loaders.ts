// The load functions of the claims, variations and payments pages; the route files only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { pageAddresses } from './api';
import type { ClaimPageData, ClaimsData, PaymentsData, VariationPageData, VariationsData } from './claims';

type Params = Partial<Record<string, string>>;

export const claimsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ claimsData: ClaimsData } & Record<string, unknown>>(pageAddresses.claims(params.organisationId!, params.projectId!, params.contractId!));

export const claimLoad = ({ params }: { params: Params }) =>
  fetchNativeData<ClaimPageData & Record<string, unknown>>(
    pageAddresses.claim(params.organisationId!, params.projectId!, params.contractId!, params.claimId!),
  );

export const variationsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ variationsData: VariationsData } & Record<string, unknown>>(
    pageAddresses.variations(params.organisationId!, params.projectId!, params.contractId!),
  );

export const variationLoad = ({ params }: { params: Params }) =>
  fetchNativeData<VariationPageData & Record<string, unknown>>(
    pageAddresses.variation(params.organisationId!, params.projectId!, params.contractId!, params.variationId!),
  );

export const paymentsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ paymentsData: PaymentsData } & Record<string, unknown>>(
    pageAddresses.payments(params.organisationId!, params.projectId!, params.contractId!),
  );
