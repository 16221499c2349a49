// The load functions of the mail pages; the route files only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { pageAddresses, personalSettingsPath } from './api';
import type { ComposeForm, MailEntry, MailGroup, MailItem, PeopleOfOrganisation, Signature, TextTemplate, ThreadNode, CustomField } from './mail';

type Params = Partial<Record<string, string>>;

export const inboxLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ inboxData: { items: MailItem[]; mailTypes: MailEntry[] }; mailStatuses: MailEntry[]; canSend: boolean }>(
    pageAddresses.inbox(params.organisationId!, params.projectId!),
  );

export const draftsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ drafts: MailItem[]; canSend: boolean }>(pageAddresses.drafts(params.organisationId!, params.projectId!));

export interface ComposeData {
  form: ComposeForm;
  mailTypes: MailEntry[];
  mailStatuses: MailEntry[];
  mailResponses: MailEntry[];
  mailTextTemplates: TextTemplate[];
  mailSignatures: Signature[];
  customFieldsByType: Record<string, CustomField[]>;
  distributionGroups: MailGroup[];
  usersByOrg: PeopleOfOrganisation[];
  optedOutUserIds: string[];
  mailTrail: MailItem[];
  hasOrgTemplates: boolean;
  canManageTemplates: boolean;
}

export const composeLoad = ({ params, url }: { params: Params; url: URL }) =>
  fetchNativeData<ComposeData & Record<string, unknown>>(pageAddresses.create(params.organisationId!, params.projectId!, url.searchParams));

export interface MailPageData {
  mailItem: MailItem;
  thread: ThreadNode[];
  mailStatuses: MailEntry[];
  mailResponses: MailEntry[];
  projectName: string;
  organisationName: string;
  canChange: boolean;
  archived: boolean;
}

export const mailLoad = ({ params }: { params: Params }) =>
  fetchNativeData<MailPageData & Record<string, unknown>>(pageAddresses.mail(params.organisationId!, params.projectId!, params.mailId!));

export interface PersonalSettingsData {
  signatures: (Signature & { description: string | null })[];
  textTemplates: (Omit<TextTemplate, 'scope'> & { description: string | null })[];
}

export const personalSettingsLoad = () => fetchNativeData<PersonalSettingsData & Record<string, unknown>>(personalSettingsPath);
