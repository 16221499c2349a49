// The load functions of the inspections pages; the route files only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { toolPageLoader } from '$lib/shared/tool-loader';
import { catalogueAddresses, pageAddresses } from './api';
import type { ProgramTask, StoredDueDate } from './due-dates';
import type { LocationStatus } from './locations';
import type { ActivityRow, Category, Dashboard, Inspection, InspectionPageData, MyInspections, MyItem, Plan, Template } from './inspections';

type Params = Partial<Record<string, string>>;

export interface LocationOption {
  id: string;
  parentId: string | null;
  name: string;
  breadcrumb: string;
  sortOrder: string;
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

export const dashboardLoad = async ({ params }: { params: Params }): Promise<Dashboard> =>
  fetchNativeData<Dashboard & Record<string, unknown>>(pageAddresses.dashboard(params.organisationId!, params.projectId!));

export const myInspectionsLoad = async ({ params, url }: { params: Params; url: URL }): Promise<MyInspections> =>
  fetchNativeData<MyInspections & Record<string, unknown>>(
    pageAddresses.myInspections(params.organisationId!, params.projectId!, url.searchParams.get('scope') === 'team' ? 'team' : 'mine'),
  );

export const myItemsLoad = async ({ params }: { params: Params }) =>
  fetchNativeData<{ items: { pending: MyItem[]; submitted: MyItem[]; reviewed: MyItem[] }; canExecute: boolean }>(
    pageAddresses.myItems(params.organisationId!, params.projectId!),
  );

export interface PlansData {
  plans: Plan[];
  today: string;
  canManage: boolean;
}
export const plansLoad = async ({ params }: { params: Params }): Promise<PlansData> => {
  const reply = await fetchNativeData<{ data: Plan[]; today: string; canManage: boolean }>(pageAddresses.plans(params.organisationId!, params.projectId!));
  return { plans: reply.data, today: reply.today, canManage: reply.canManage };
};

/** One plan to edit ("new" for a new one) with the templates and locations it may name. */
export interface PlanEditorData {
  plan: Plan | null;
  templates: Template[];
  locations: LocationOption[];
  locationTierNames: string[];
}
export const planLoad = async ({ params }: { params: Params }): Promise<PlanEditorData> => {
  const o = params.organisationId!;
  const p = params.projectId!;
  const [plan, templates, locations] = await Promise.all([
    params.planId === 'new' ? Promise.resolve(null) : fetchNativeData<{ data: Plan }>(pageAddresses.plan(o, p, params.planId!)).then((r) => r.data),
    fetchNativeData<{ inspectionTemplates: Template[] }>(pageAddresses.templates(o, p)),
    fetchNativeData<{ data: LocationOption[]; locationTierNames: string[] }>(pageAddresses.locations(o, p)),
  ]);
  return { plan, templates: templates.inspectionTemplates, locations: locations.data, locationTierNames: locations.locationTierNames ?? [] };
};

export const locationsLoad = async ({ params }: { params: Params }) =>
  fetchNativeData<{ data: LocationOption[]; locationTierNames: string[]; canManage: boolean }>(pageAddresses.locations(params.organisationId!, params.projectId!));

export interface LocationStatusData {
  locations: LocationStatus[];
  templates: { id: string; name: string }[];
  template: string | null;
  loc: string | null;
  today: string;
  inspections: Inspection[];
  dueWork: { planId: string; planName: string; templateName: string; locationId: string; locationBreadcrumb: string; dueDate: string | null; isOverdue: boolean }[];
  locationTierNames: string[];
  canExecute: boolean;
  canManage: boolean;
}
/** The locations screen; the view and the elevation's depths stay in the address for the page itself. */
export const locationStatusLoad = async ({ params, url }: { params: Params; url: URL }): Promise<LocationStatusData> =>
  fetchNativeData<LocationStatusData & Record<string, unknown>>(
    pageAddresses.locationStatus(params.organisationId!, params.projectId!, { template: url.searchParams.get('template'), loc: url.searchParams.get('loc') }),
  );

export interface DueDatesData {
  plan: Plan;
  data: StoredDueDate[];
  locations: LocationOption[];
  matchingLocationIds: string[];
  programTasks: ProgramTask[];
  locationTierNames: string[];
  today: string;
  canManage: boolean;
}
export const dueDatesLoad = async ({ params }: { params: Params }): Promise<DueDatesData> =>
  fetchNativeData<DueDatesData & Record<string, unknown>>(pageAddresses.dueDates(params.organisationId!, params.projectId!, params.planId!));
