// The load functions of the mail pages; the route files only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { toolPageLoader } from '$lib/shared/tool-loader';
import { pageAddresses, personalSettingsPath, settingsAddress } from './api';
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
  includeAttachments: boolean;
}

export const personalSettingsLoad = () => fetchNativeData<PersonalSettingsData & Record<string, unknown>>(personalSettingsPath);

/** One catalogue's entries on a settings page. */
export interface CatalogueLists {
  types: MailEntry[];
  statuses: MailEntry[];
  responses: MailEntry[];
}
type SettingsTemplate = Omit<TextTemplate, 'scope'> & { description: string | null };

/** The mail settings of an organisation or of a project, in one shape for the one page both use. */
export interface MailSettingsData {
  /** The organisation's or the project's own entries, which this page edits. */
  own: CatalogueLists;
  /** On a project: the organisation's entries with whether the project uses them. */
  organisation: CatalogueLists | null;
  ownTemplates: SettingsTemplate[];
  organisationTemplates: SettingsTemplate[];
  /** The organisation's mail prefix (its page only). */
  mailPrefix: string | null;
  canManage: boolean;
  archived: boolean;
}

type SettingsReply = Record<string, unknown> & { canManage: boolean; archived?: boolean; organisation?: { mailPrefix: string | null } };
const lists = (reply: SettingsReply, prefix: string): CatalogueLists => {
  const at = (k: string) => (reply[prefix ? `${prefix}${k}` : k.charAt(0).toLowerCase() + k.slice(1)] as MailEntry[] | undefined) ?? [];
  return { types: at('MailTypes'), statuses: at('MailStatuses'), responses: at('MailResponses') };
};

export const mailSettingsLoad = toolPageLoader<SettingsReply, MailSettingsData>(settingsAddress, (reply, scope) =>
  scope.projectId
    ? {
        own: lists(reply, 'project'),
        organisation: lists(reply, 'organisation'),
        ownTemplates: (reply.projectMailTextTemplates as SettingsTemplate[]) ?? [],
        organisationTemplates: (reply.organisationMailTextTemplates as SettingsTemplate[]) ?? [],
        mailPrefix: null,
        canManage: reply.canManage,
        archived: !!reply.archived,
      }
    : {
        own: lists(reply, ''),
        organisation: null,
        ownTemplates: (reply.mailTextTemplates as SettingsTemplate[]) ?? [],
        organisationTemplates: [],
        mailPrefix: reply.organisation?.mailPrefix ?? null,
        canManage: reply.canManage,
        archived: false,
      },
);
