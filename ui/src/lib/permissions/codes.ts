// The permission vocabulary: categories and codes of both scopes, and the preset templates
// the template editor offers. The service holds the authoritative catalogue (with descriptions);
// presets are matched against it by code name.

export type Scope = 'organisation' | 'project';

/** A permission map: category -> the codes the user holds in it. */
export type PermissionMap = Record<string, string[]>;

export const TEMPLATE_ICONS = [
  'Shield', 'Users', 'Crown', 'Star', 'Lock', 'UserCheck', 'UserCog', 'UserPlus', 'Settings',
  'Key', 'FileCheck', 'Briefcase', 'Hammer', 'HardHat', 'ClipboardCheck', 'Eye', 'Pencil',
] as const;
export type TemplateIcon = (typeof TEMPLATE_ICONS)[number];

const ORG_DIRECTORY = ['can_view_directory', 'can_add_people', 'can_remove_people', 'can_manage_roles'];
const DOCUMENTS_BASE = ['can_view_documents', 'can_upload_documents', 'can_register_documents', 'can_delete_documents'];
const TENDERS = ['can_view_tenders', 'can_create_tenders', 'can_edit_tenders', 'can_delete_tenders'];

export const ORGANISATION_CODES: string[] = [
  ...ORG_DIRECTORY,
  ...DOCUMENTS_BASE,
  'can_view_mail', 'can_send_mail', 'can_view_calendar', 'can_manage_calendar',
  'can_view_whiteboards', 'can_edit_whiteboards',
  ...TENDERS,
  'can_view_equipment', 'can_view_permits', 'can_view_method_statements',
  'can_view_settings', 'can_manage_settings', 'can_view_tools', 'can_manage_tools',
  'can_view_permissions', 'can_manage_permissions',
  'can_view_user_applications', 'can_manage_user_applications',
  'can_create_projects', 'can_delete_projects',
  'can_view_reports', 'can_manage_reports',
];

const trio = (m: string) => [`can_view_${m}`, `can_create_${m}`, `can_manage_${m}`];
const DOCUMENTS = [...DOCUMENTS_BASE, 'can_review_documents', 'can_revise_documents'];
const PROCUREMENT = ['can_view_procurement', 'can_create_procurement', 'can_edit_procurement', 'can_delete_procurement', 'can_manage_procurement_workflows'];
const CONTRACTS = ['can_view_contracts', 'can_create_contracts', 'can_edit_contracts', 'can_delete_contracts'];
const CLAIMS = ['can_submit_progress_claims', 'can_approve_progress_claims', 'can_submit_variations', 'can_approve_variations'];
const PHOTOS = ['can_view_photos', 'can_upload_photos', 'can_manage_photos'];
const INSPECTIONS = ['can_view_inspections', 'can_execute_inspections', 'can_manage_inspections'];
const BOOKINGS = ['can_view_bookings', 'can_create_bookings', 'can_approve_bookings', 'can_manage_bookings'];
const SUBMITTALS = ['can_view_submittals', 'can_create_submittals', 'can_manage_submittals', 'can_review_submittals'];
const PROGRAM = ['can_view_program', 'can_create_program', 'can_manage_program'];
const SITE_TRIOS = ['sds', 'equipment', 'permits', 'method_statements', 'inductions', 'site_diary', 'site_messages'];

export const PROJECT_CODES: string[] = [
  ...ORG_DIRECTORY, 'visible_in_directory',
  ...DOCUMENTS,
  'can_view_mail', 'can_send_mail', 'can_manage_mail_templates',
  ...PROCUREMENT,
  ...CONTRACTS, 'can_manage_budget', 'can_view_direct_costs', 'can_create_direct_costs', ...CLAIMS,
  ...PHOTOS,
  ...SITE_TRIOS.flatMap(trio),
  ...INSPECTIONS, 'can_manage_issues', 'can_resolve_issues',
  ...trio('incidents'),
  'can_view_observations', 'can_create_observations', 'can_resolve_observations', 'can_manage_observations',
  'can_view_ai_chat', 'can_create_ai_chat',
  'can_view_calendar', 'can_manage_calendar',
  'can_view_whiteboards', 'can_edit_whiteboards',
  'can_view_meetings', 'can_create_meetings', 'can_edit_meetings', 'can_delete_meetings', 'can_manage_meeting_actions',
  'can_view_tasks', 'can_create_tasks', 'can_edit_tasks', 'can_delete_tasks',
  ...BOOKINGS,
  ...SUBMITTALS,
  ...PROGRAM, 'can_view_cashflow',
  'can_view_reports', 'can_manage_reports',
  'can_view_settings', 'can_manage_settings', 'can_view_tools', 'can_manage_tools',
  'can_view_permissions', 'can_manage_permissions',
];

export interface Preset {
  name: string;
  description: string;
  icon: TemplateIcon;
  codes: string[];
}

const viewCreate = (m: string) => [`can_view_${m}`, `can_create_${m}`];
const without = (list: string[], drop: string[]) => list.filter((c) => !drop.includes(c));
const NOT_COSTS = ['can_view_direct_costs', 'can_create_direct_costs', 'can_view_cashflow'];

export const PRESETS: Record<Scope, Preset[]> = {
  organisation: [
    { name: 'Organisation Admin', description: 'Full organisation access with all permissions enabled', icon: 'Crown', codes: ORGANISATION_CODES },
    {
      name: 'Office Manager',
      description: 'Day-to-day organisation management and administration',
      icon: 'Briefcase',
      codes: without(ORGANISATION_CODES, [...TENDERS, 'can_delete_projects', 'can_manage_reports']),
    },
    {
      name: 'General Staff',
      description: 'Basic organisation member with standard access',
      icon: 'Users',
      codes: ['can_view_directory', 'can_view_documents', 'can_upload_documents', 'can_view_mail', 'can_send_mail'],
    },
  ],
  project: [
    { name: 'Project Manager', description: 'Full project control with all permissions enabled', icon: 'Crown', codes: without(PROJECT_CODES, NOT_COSTS) },
    {
      name: 'Site Manager',
      description: 'On-site project management and coordination',
      icon: 'HardHat',
      codes: [
        'can_view_directory', 'can_add_people', 'can_manage_roles', 'visible_in_directory',
        ...DOCUMENTS, 'can_view_mail', 'can_send_mail', 'can_view_contracts', 'can_edit_contracts',
        ...PHOTOS, ...SITE_TRIOS.flatMap(trio), ...INSPECTIONS, 'can_manage_issues',
        ...trio('incidents'), 'can_view_observations', 'can_create_observations', 'can_manage_observations',
        ...BOOKINGS, ...SUBMITTALS, ...PROGRAM, 'can_view_reports',
        'can_view_calendar', 'can_manage_calendar', 'can_view_whiteboards', 'can_edit_whiteboards',
      ],
    },
    {
      name: 'Contract Administrator',
      description: 'Contract management, claims, and procurement',
      icon: 'FileCheck',
      codes: [
        'can_view_directory', 'visible_in_directory', 'can_view_documents', 'can_upload_documents', 'can_register_documents',
        'can_view_mail', 'can_send_mail', ...PROCUREMENT, ...CONTRACTS, 'can_manage_budget', ...CLAIMS,
        'can_view_submittals', 'can_create_submittals', 'can_review_submittals', 'can_view_program',
      ],
    },
    {
      name: 'Document Controller',
      description: 'Document management and distribution specialist',
      icon: 'ClipboardCheck',
      codes: [
        'can_view_directory', 'visible_in_directory', ...DOCUMENTS, 'can_view_mail', 'can_send_mail',
        'can_view_submittals', 'can_create_submittals', 'can_review_submittals', 'can_view_program', 'can_view_whiteboards',
      ],
    },
    {
      name: 'Subcontractor',
      description: 'External trade partner with limited access',
      icon: 'Hammer',
      codes: [
        'can_view_directory', 'visible_in_directory', 'can_view_documents', 'can_upload_documents', 'can_view_mail', 'can_send_mail',
        'can_view_contracts', 'can_submit_progress_claims', 'can_submit_variations', 'can_view_photos', 'can_upload_photos',
        ...['sds', 'equipment', 'permits', 'method_statements', 'inductions', 'site_diary'].flatMap(viewCreate),
        'can_view_site_messages', 'can_view_bookings', 'can_create_bookings', 'can_view_inspections', 'can_resolve_issues',
        'can_view_incidents', 'can_view_observations', 'can_resolve_observations', 'can_view_submittals', 'can_create_submittals',
        'can_view_program',
      ],
    },
    {
      name: 'Design Consultant',
      description: 'Architects, engineers, and design professionals',
      icon: 'Pencil',
      codes: [
        'can_view_directory', 'visible_in_directory', 'can_view_documents', 'can_upload_documents', 'can_register_documents',
        'can_revise_documents', 'can_view_mail', 'can_send_mail', 'can_view_whiteboards', 'can_edit_whiteboards',
        'can_view_submittals', 'can_review_submittals', 'can_view_program',
      ],
    },
    {
      name: 'Inspector / Superintendent',
      description: 'Quality assurance and compliance oversight',
      icon: 'Shield',
      codes: [
        'can_view_directory', 'visible_in_directory', 'can_view_documents', 'can_upload_documents', 'can_view_photos', 'can_upload_photos',
        ...trio('sds'),
        ...['equipment', 'permits', 'method_statements', 'inductions', 'site_diary', 'site_messages', 'bookings'].flatMap(viewCreate),
        'can_view_inspections', 'can_execute_inspections', 'can_manage_issues', 'can_view_incidents', 'can_create_incidents',
        'can_view_observations', 'can_create_observations', 'can_view_calendar', 'can_view_submittals', 'can_review_submittals',
        'can_view_program',
      ],
    },
    {
      name: 'View Only',
      description: 'Read-only observer with view permissions only',
      icon: 'Eye',
      codes: ['visible_in_directory', ...PROJECT_CODES.filter((c) => c.startsWith('can_view_') && !NOT_COSTS.includes(c))],
    },
  ],
};
