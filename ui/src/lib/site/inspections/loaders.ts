// The load functions of the inspections pages; the route files only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { toolPageLoader } from '$lib/shared/tool-loader';
import { catalogueAddresses, pageAddresses } from './api';
import type { ActivityRow, Category, Inspection, InspectionPageData, Template } from './inspections';

type Params = Partial<Record<string, string>>;

export interface LocationOption {
  id: string;
  parentId: string | null;
  name: string;
  breadcrumb: string;
}

export interface RegisterData {
  inspections: Inspection[];
  templates: Template[];
  locations: LocationOption[];
  canExecute: boolean;
  canManage: boolean;
}

export const registerLoad = async ({ params }: { params: Params }): Promise<RegisterData> => {
  const o = params.organisationId!;
  const p = params.projectId!;
  const [register, templates, locations] = await Promise.all([
    fetchNativeData<{ data: Inspection[]; canExecute: boolean; canManage: boolean }>(pageAddresses.register(o, p)),
    fetchNativeData<{ inspectionTemplates: Template[] }>(pageAddresses.templates(o, p)),
    fetchNativeData<{ data: LocationOption[] }>(pageAddresses.locations(o, p)),
  ]);
  return {
    inspections: register.data,
    templates: templates.inspectionTemplates,
    locations: locations.data,
    canExecute: register.canExecute,
    canManage: register.canManage,
  };
};

export const inspectionLoad = async ({ params }: { params: Params }) => {
  const o = params.organisationId!;
  const p = params.projectId!;
  const [page, activity] = await Promise.all([
    fetchNativeData<InspectionPageData & Record<string, unknown>>(pageAddresses.inspection(o, p, params.inspectionId!)),
    fetchNativeData<{ activityByItem: Record<string, ActivityRow[]> }>(pageAddresses.activity(o, p, params.inspectionId!)),
  ]);
  return { ...page, activityByItem: activity.activityByItem };
};

/** The categories and templates of an organisation, or of a project with the organisation's it may switch on. */
export const catalogueLoad = toolPageLoader(
  (scope) => catalogueAddresses(scope.organisationId, scope.projectId).list,
  (reply: { inspectionTemplates: Template[]; orgInspectionCategories: Category[]; projectInspectionCategories?: Category[]; canManage: boolean }) => ({
    templates: reply.inspectionTemplates,
    organisationCategories: reply.orgInspectionCategories,
    projectCategories: reply.projectInspectionCategories ?? [],
    canManage: reply.canManage,
  }),
);

/** One template with its sections and the categories it may use. */
export const templateLoad = toolPageLoader<{ data: Template; categories: Category[]; canManage: boolean }>(
  (scope, params) => catalogueAddresses(scope.organisationId, scope.projectId).template(params.templateId!),
);
