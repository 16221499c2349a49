// The loads of the settings pages and of the review of applications.
import { fetchNativeData } from '$lib/api/native-data';
import { applicationsPath, organisationSettingsPath, projectSettingsPath } from './api';
import type { ApplicationsPageData, OrganisationSettingsData, ProjectSettingsData } from './settings';

type Params = { params: { organisationId: string; projectId?: string } };

export const organisationSettingsLoader = async ({ params }: Params) => ({
  settings: await fetchNativeData<OrganisationSettingsData>(organisationSettingsPath(params.organisationId)),
});

export const projectSettingsLoader = async ({ params }: Params) => ({
  settings: await fetchNativeData<ProjectSettingsData>(projectSettingsPath(params.organisationId, params.projectId ?? '')),
});

export const applicationsLoader = async ({ params }: Params) => ({
  applicationsPage: await fetchNativeData<ApplicationsPageData>(applicationsPath(params.organisationId)),
});
