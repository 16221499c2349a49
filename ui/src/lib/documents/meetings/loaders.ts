// The load functions of the meetings pages; the route files only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { toolPageLoader } from '$lib/shared/tool-loader';
import { pageAddresses, typeAddresses } from './api';
import type { ActionItem, ActionSection, Meeting, MeetingPageData, MeetingType, Section } from './meetings';

type Params = Partial<Record<string, string>>;

export const registerLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ meetings: Meeting[]; canManage: boolean; canCreate: boolean }>(pageAddresses.register(params.organisationId!, params.projectId!));

export const actionsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ items: ActionItem[]; sections?: ActionSection[] }>(pageAddresses.actions(params.organisationId!, params.projectId!));

export const createLoad = ({ params }: { params: Params }) =>
  fetchNativeData<MeetingPageData & Record<string, unknown>>(pageAddresses.create(params.organisationId!, params.projectId!));

export const meetingLoad = ({ params }: { params: Params }) =>
  fetchNativeData<MeetingPageData & Record<string, unknown>>(pageAddresses.meeting(params.organisationId!, params.projectId!, params.meetingId!));

/** The meeting types of an organisation, or of a project with the organisation's types it may switch on and off. */
export const typesLoad = toolPageLoader(
  (scope) => typeAddresses(scope.organisationId, scope.projectId).list,
  (reply: { items?: MeetingType[]; projectTypes?: MeetingType[]; organisationTypes?: MeetingType[]; canManage: boolean }, scope) =>
    scope.projectId
      ? { types: reply.projectTypes ?? [], organisationTypes: reply.organisationTypes ?? [], canManage: reply.canManage }
      : { types: reply.items ?? [], organisationTypes: [] as MeetingType[], canManage: reply.canManage },
);

/** A meeting type with its agenda template. */
export const templateLoad = toolPageLoader<{
  meetingType: MeetingType;
  template: { name: string | null; sections: Section[]; exists: boolean };
  canManage: boolean;
}>((scope, params) => typeAddresses(scope.organisationId, scope.projectId).template(params.typeId!));
