// The load functions of the register pages; the route files only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { pageAddresses } from './api';
import type { DocumentPageData, RegisterPageData, UploadPageData } from './register';
import type { RegisterRow, RevisionEntry, CatalogueEntry, Permissions, ProjectInfo } from './register';

type Params = Partial<Record<string, string>>;

export const registerLoad = ({ params }: { params: Params }) =>
  fetchNativeData<RegisterPageData & Record<string, unknown>>(pageAddresses.register(params.organisationId!, params.projectId!));

export const tempLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ data: RegisterRow[]; revisionHistory: Record<string, RevisionEntry[]>; documentStatuses: CatalogueEntry[]; permissions: Permissions; project: ProjectInfo }>(
    pageAddresses.temp(params.organisationId!, params.projectId!),
  );

export const uploadLoad = ({ params }: { params: Params }) =>
  fetchNativeData<UploadPageData & Record<string, unknown>>(pageAddresses.upload(params.organisationId!, params.projectId!));

export const documentLoad = ({ params }: { params: Params }) =>
  fetchNativeData<DocumentPageData & Record<string, unknown>>(pageAddresses.document(params.organisationId!, params.projectId!, params.documentId!));
