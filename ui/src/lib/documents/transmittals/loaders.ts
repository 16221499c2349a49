import { fetchNativeData } from '$lib/api/native-data';
import { transmittalsPath } from './api';

export interface TransmittalsData {
  transmittals: { documentId: string; documentNumber: string; title: string; cells: Record<string, { documentId: string; revision: string }> }[];
  mailNumbers: string[];
  availableOrganisations: { id: string; name: string }[];
  selectedOrganisationId: string | null;
  organisationName: string;
}

export const transmittalsLoad = ({ params, url }: { params: Partial<Record<string, string>>; url: URL }) =>
  fetchNativeData<TransmittalsData & Record<string, unknown>>(
    transmittalsPath(params.organisationId ?? '', params.projectId ?? '', url.searchParams.get('organisation'),
      (url.searchParams.get('mailTypes') ?? '').split(',').filter(Boolean)),
  );
