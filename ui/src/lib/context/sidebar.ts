import { hasCode, hasModule } from '$lib/permissions/check';
import type { PermissionMap } from '$lib/permissions/codes';

// The navigation sidebar of each section: which groups and entries exist, and which of them
// the current user sees. Pure data; the Sidebar component renders it.

export type SidebarKind = 'project' | 'organisation' | 'root' | 'admin' | 'settings' | 'profile' | 'public-project' | 'public-organisation';

export type BadgeKey =
  | 'pendingApprovalsCount'
  | 'openObservationCount'
  | 'pendingSubmittalReviewCount'
  | 'myItemsActionRequiredCount'
  | 'pendingApplicationsCount'
  | 'mailOverdueCount';

interface Spec {
  label: string;
  href?: string;
  icon?: string;
  badge?: BadgeKey;
  /** The permission category that makes this entry available. */
  category?: string;
  /** A code of `category` (or of `codeCategory`) the user must hold. */
  code?: string;
  /** Add button: an address, or an action the sidebar handles itself. */
  add?: { href?: string; action?: 'invite'; code?: string };
  /** Hidden when the organisation in the address does not own the project. */
  hostOnly?: boolean;
  /** Hidden when the user may not use the organisation's own modules. */
  orgAccessOnly?: boolean;
  children?: Spec[];
}

export interface NavEntry {
  label: string;
  href?: string;
  icon?: string;
  badge?: BadgeKey;
  add?: { href?: string; action?: 'invite' };
  children?: NavEntry[];
}

export interface NavGroup {
  heading?: string;
  entries: NavEntry[];
}

export interface SidebarContext {
  kind: SidebarKind;
  /** Address prefix of the section: `/<org>`, `/<org>/<project>`, `/<org>-p/<project>` or ''. */
  prefix: string;
  permissions?: PermissionMap | null;
  isHostOrganisation?: boolean;
  organisationAccess?: boolean;
  /** The organisation in the address is the user's primary one (the administration group shows only there). */
  isPrimaryOrganisation?: boolean;
}

const leaf = (label: string, href: string, extra: Partial<Spec> = {}): Spec => ({ label, href, ...extra });
const module = (label: string, category: string, icon: string, children: Spec[], extra: Partial<Spec> = {}): Spec => ({
  label, category, icon, children, ...extra,
});

const PROJECT_TOOLS: [string, string][] = [
  ['Mail', 'mail'], ['Documents', 'documents'], ['Contracts', 'contracts'], ['Budget Codes', 'budget-codes'],
  ['Procurement', 'procurement'], ['Inspections', 'inspections'], ['Locations', 'locations'], ['Incidents', 'incidents'],
  ['Injuries', 'injuries'], ['Observations', 'observations'], ['Meetings', 'meetings'], ['Equipment', 'equipment'],
  ['Permits', 'permits'], ['Submittals', 'submittals'], ['Program', 'program'], ['Bookings', 'bookings'],
  ['Method Statements', 'method-statements'], ['Inductions', 'inductions'], ['Site Diary', 'site-diary'], ['Public Site', 'public-site'],
];

const ORGANISATION_TOOLS: [string, string][] = [
  ['Budget Codes', 'budget-codes'], ['Contracts', 'contracts'], ['Documents', 'documents'], ['Equipment', 'equipment'],
  ['Incidents', 'incidents'], ['Inductions', 'inductions'], ['Injuries', 'injuries'], ['Inspections', 'inspections'],
  ['Mail', 'mail'], ['Meetings', 'meetings'], ['Method Statements', 'method-statements'], ['Observations', 'observations'],
  ['Permits', 'permits'], ['Procurement', 'procurement'], ['Program', 'program'], ['Public Site', 'public-site'],
  ['Site Diary', 'site-diary'], ['Submittals', 'submittals'],
];

const tools = (pages: [string, string][]) => pages.map(([label, path]) => leaf(label, `/tools/${path}`));

const PROJECT: { heading?: string; specs: Spec[] }[] = [
  {
    specs: [
      leaf('Project Dashboard', '/dashboard', { icon: 'LayoutDashboard' }),
      leaf('My Items', '/my-items', { icon: 'ListChecks', badge: 'myItemsActionRequiredCount' }),
      leaf('Reports', '/reports', { icon: 'ChartBar', category: 'reports', hostOnly: true }),
    ],
  },
  {
    heading: 'Modules',
    specs: [
      module('Directory', 'directory', 'Contact', [
        leaf('People', '/directory/people', { add: { href: '/directory/people/add', code: 'can_add_people' } }),
        leaf('Organisations', '/directory/organisations'),
        leaf('Distribution Groups', '/directory/distribution-groups'),
      ]),
      module('Mail', 'mail', 'Mail', [
        leaf('Inbox', '/mail', { add: { href: '/mail/create', code: 'can_send_mail' }, badge: 'mailOverdueCount' }),
        leaf('Drafts', '/mail/drafts'),
      ]),
      module('AI Chat', 'ai_chat', 'Bot', [leaf('Conversations', '/chat', { add: { href: '/chat?new=true', code: 'can_create_ai_chat' } })]),
      module('Documents', 'documents', 'FileText', [
        leaf('All Documents', '/documents/register', { add: { href: '/documents/upload', code: 'can_upload_documents' } }),
        leaf('Temporary Documents', '/documents/temp'),
        leaf('My Markups', '/documents/my-markups'),
        leaf('Transmittals', '/documents/transmittals'),
      ]),
      module('Procurement', 'procurement', 'Package', [
        leaf('All Packages', '/procurement/register', { add: { href: '/procurement/create', code: 'can_create_procurement' } }),
      ], { hostOnly: true }),
      module('Contracts', 'contracts', 'FileSignature', [
        leaf('All Contracts', '/contracts/register', { add: { href: '/contracts/create', code: 'can_create_contracts' } }),
        leaf('Direct Costs', '/contracts/direct-costs', {
          code: 'can_view_direct_costs',
          add: { href: '/contracts/direct-costs/create', code: 'can_create_direct_costs' },
        }),
        leaf('Budget', '/contracts/budget', { code: 'can_manage_budget' }),
        leaf('Workflows', '/contracts/workflows', { code: 'can_approve_progress_claims', badge: 'pendingApprovalsCount' }),
      ]),
      module('Inspections', 'inspections', 'ClipboardCheck', [
        leaf('Dashboard', '/inspections'),
        leaf('My Inspections', '/inspections/my-inspections'),
        leaf('All Inspections', '/inspections/register'),
        leaf('My Items', '/inspections/my-items'),
        leaf('Locations', '/inspections/locations'),
        leaf('Plans', '/inspections/plans'),
      ]),
      module('Incidents', 'incidents', 'Siren', [
        leaf('Incident Register', '/incidents/register', { add: { href: '/incidents/create', code: 'can_manage_incidents' } }),
        leaf('Injury Register', '/injuries/register', { add: { href: '/injuries/create', code: 'can_manage_incidents' } }),
      ]),
      module('Observations', 'observations', 'Eye', [
        leaf('Register', '/observations/register', {
          badge: 'openObservationCount',
          add: { href: '/observations/create', code: 'can_create_observations' },
        }),
      ]),
      module('Safety Data Sheets', 'sds', 'FlaskConical', [
        leaf('SDS Register', '/sds/register', { add: { href: '/sds/create', code: 'can_create_sds' } }),
        leaf('Bulk Upload', '/sds/bulk-upload', { code: 'can_create_sds' }),
      ]),
      module('Equipment', 'equipment', 'Wrench', [
        leaf('Equipment Register', '/equipment/register', { add: { href: '/equipment/create', code: 'can_create_equipment' } }),
      ]),
      module('Permits', 'permits', 'FileKey', [
        leaf('Permit Register', '/permits/register', { add: { href: '/permits/create', code: 'can_create_permits' } }),
      ]),
      module('Submittals', 'submittals', 'Send', [
        leaf('Submittal Register', '/submittals/register', {
          badge: 'pendingSubmittalReviewCount',
          add: { href: '/submittals/create', code: 'can_create_submittals' },
        }),
        leaf('Packages', '/submittals/packages'),
      ]),
      module('Program', 'program', 'GanttChart', [
        leaf('Programs', '/program', { add: { href: '/program?new=true', code: 'can_create_program' } }),
        leaf('Cashflow', '/program/cashflow', { code: 'can_view_cashflow' }),
      ]),
      module('Bookings', 'bookings', 'CalendarDays', [
        leaf('Board', '/bookings', { add: { href: '/bookings/create', code: 'can_create_bookings' } }),
        leaf('Week', '/bookings/week'),
        leaf('Register', '/bookings/register'),
      ]),
      module('Method Statements', 'method_statements', 'ScrollText', [
        leaf('SWMS Register', '/method-statements/register', { add: { href: '/method-statements/create', code: 'can_create_method_statements' } }),
      ]),
      module('Inductions', 'inductions', 'GraduationCap', [
        leaf('Induction Register', '/inductions/register', { add: { href: '/inductions/create', code: 'can_create_inductions' } }),
        leaf('Awaiting Approval', '/inductions/awaiting-approval'),
        leaf('Expired Licences', '/inductions/expired-licenses'),
      ]),
      module('Site Diary', 'site_diary', 'NotebookPen', [
        leaf('Daily Log', '/sitediary', { add: { href: '/sitediary/create', code: 'can_create_site_diary' } }),
      ]),
      module('Site Messages', 'site_messages', 'Megaphone', [
        leaf('Messages', '/site-messages', { add: { href: '/site-messages/create', code: 'can_create_site_messages' } }),
      ]),
      leaf('Photos', '/photos', { category: 'photos', icon: 'Camera' }),
      module('Meetings', 'meetings', 'Users', [
        leaf('Meeting Register', '/meetings', { add: { href: '/meetings/create', code: 'can_create_meetings' } }),
        leaf('Actions', '/meetings/actions'),
      ]),
      leaf('Whiteboard', '/whiteboard', { category: 'whiteboard', icon: 'PenTool' }),
    ],
  },
  {
    heading: 'Project Tools',
    specs: [
      leaf('Settings', '/settings', { category: 'settings', icon: 'Settings', hostOnly: true }),
      module('Tools', 'tools', 'Wrench', tools(PROJECT_TOOLS), { hostOnly: true }),
      leaf('Permissions', '/permissions', { category: 'permissions', icon: 'Shield', hostOnly: true }),
    ],
  },
];

const ORGANISATION: { heading?: string; specs: Spec[]; adminGroup?: boolean }[] = [
  {
    specs: [
      leaf('Organisation Dashboard', '/dashboard', { icon: 'LayoutDashboard' }),
      leaf('Reports', '/reports', { icon: 'ChartBar', category: 'reports' }),
    ],
  },
  {
    heading: 'Modules',
    specs: [
      module('Directory', 'directory', 'Contact', [leaf('People', '/directory', { add: { action: 'invite', code: 'can_add_people' } })]),
      module('Documents', 'documents', 'FileText', [leaf('All Documents', '/documents')]),
      leaf('Tenders', '/tenders', { category: 'tenders', icon: 'Gavel', orgAccessOnly: true }),
      leaf('Whiteboard', '/whiteboard', { category: 'whiteboard', icon: 'PenTool' }),
      module('Equipment', 'equipment', 'Wrench', [leaf('Equipment Register', '/equipment/register')], { orgAccessOnly: true }),
      module('Permits', 'permits', 'FileKey', [leaf('Permits Register', '/permits/register')], { orgAccessOnly: true }),
      module('Method Statements', 'method_statements', 'ScrollText', [leaf('SWMS Register', '/method-statements/register')], { orgAccessOnly: true }),
      module('Program', '', 'GanttChart', [leaf('Cashflow', '/cashflow')], { orgAccessOnly: true }),
    ],
  },
  {
    heading: 'Organisation Tools',
    adminGroup: true,
    specs: [
      leaf('Settings', '/settings', { category: 'settings', icon: 'Settings' }),
      module('Tools', 'tools', 'Wrench', tools(ORGANISATION_TOOLS)),
      leaf('Permissions', '/permissions', { category: 'permissions', icon: 'Shield' }),
      leaf('User Applications', '/user-applications', { category: 'user_applications', icon: 'UserPlus', badge: 'pendingApplicationsCount' }),
    ],
  },
];

const FIXED: Record<string, { heading?: string; specs: Spec[] }[]> = {
  root: [{ specs: [leaf('My Dashboard', '/dashboard', { icon: 'LayoutDashboard' })] }],
  admin: [
    {
      heading: 'Admin Tools',
      specs: [leaf('Admin', '/admin', { icon: 'ShieldCheck' }), leaf('Email Previews', '/admin/email-previews', { icon: 'Mail' }), leaf('Speed', '/admin/speed', { icon: 'Gauge' })],
    },
  ],
  settings: [
    {
      heading: 'Account',
      specs: [
        leaf('Profile', '/settings/account/profile', { icon: 'User' }),
        leaf('Preferences', '/settings/account/preferences', { icon: 'SlidersHorizontal' }),
        leaf('Security & Access', '/settings/account/security', { icon: 'Lock' }),
        leaf('Personal Documents', '/settings/account/documents', { icon: 'FileText' }),
      ],
    },
    { heading: 'Settings', specs: [leaf('Mail', '/settings/tools/mail', { icon: 'Mail' })] },
  ],
  'public-organisation': [],
  'public-project': [
    {
      specs: [
        leaf('New Induction', '/inductions/register', { icon: 'GraduationCap' }),
        leaf('Sign In / Sign Out', '/sign-in-out', { icon: 'LogIn' }),
        leaf('PPE Requirements', '/ppe', { icon: 'HardHat' }),
        leaf('Permits', '/permits', { icon: 'FileKey' }),
        leaf('Safety Data Sheets', '/sds', { icon: 'FlaskConical' }),
        leaf('Contact Us', '/contact', { icon: 'Phone' }),
      ],
    },
  ],
};

/** The heading of the tools group of each kind. */
export function toolsHeading(kind: SidebarKind): string {
  return { project: 'Project Tools', organisation: 'Organisation Tools', admin: 'Admin Tools' }[kind as string] ?? 'My Tools';
}

/** The visible groups of the sidebar for a section. */
export function sidebarGroups(ctx: SidebarContext): NavGroup[] {
  const map = ctx.permissions;
  const hostOk = ctx.isHostOrganisation !== false;
  const orgOk = ctx.organisationAccess !== false;
  const prefixed = (href: string) => (href.startsWith('/') ? ctx.prefix + href : href);

  const visible = (s: Spec, category?: string): boolean => {
    if (s.hostOnly && !hostOk) return false;
    if (s.orgAccessOnly && !orgOk) return false;
    if (s.category && !hasModule(map, s.category)) return false;
    if (s.code && !hasCode(map, s.category || category || '', s.code)) return false;
    return true;
  };
  const build = (s: Spec, category?: string): NavEntry | null => {
    if (!visible(s, category)) return null;
    const cat = s.category || category;
    const entry: NavEntry = { label: s.label, icon: s.icon, badge: s.badge };
    if (s.href) entry.href = prefixed(s.href);
    if (s.add && (!s.add.code || hasCode(map, cat ?? '', s.add.code))) {
      entry.add = s.add.href ? { href: prefixed(s.add.href) } : { action: s.add.action };
    }
    if (s.children) {
      entry.children = s.children.map((c) => build(c, cat)).filter((c): c is NavEntry => c !== null);
      if (entry.children.length === 0) return null;
    }
    return entry;
  };

  let groups: { heading?: string; specs: Spec[]; adminGroup?: boolean }[];
  if (ctx.kind === 'project') groups = PROJECT;
  else if (ctx.kind === 'organisation') groups = ORGANISATION.filter((g) => !g.adminGroup || ctx.isPrimaryOrganisation !== false);
  else groups = FIXED[ctx.kind] ?? FIXED.root;

  return groups
    .map((g) => ({ heading: g.heading, entries: g.specs.map((s) => build(s)).filter((e): e is NavEntry => e !== null) }))
    .filter((g) => g.entries.length > 0);
}

/** All entry labels of the visible groups (flattened), for tests and search. */
export function entryLabels(groups: NavGroup[]): string[] {
  const out: string[] = [];
  const walk = (e: NavEntry) => {
    out.push(e.label);
    e.children?.forEach(walk);
  };
  groups.forEach((g) => g.entries.forEach(walk));
  return out;
}

/** Where the user menu's entries lead. */
export const USER_MENU_LINKS = { account: '/settings/account/profile', settings: '/settings/tools', admin: '/admin' } as const;

/** An address the app links to within a section: its module (the top-level sidebar label) and its own label. */
export interface LinkedPage {
  /** Relative to the section's prefix, without a query. */
  href: string;
  module: string;
  label: string;
}

const EXTRA_LINKS: Partial<Record<SidebarKind, LinkedPage[]>> = {
  // The organisation's invite button opens the directory's add page.
  organisation: [{ href: '/directory/add', module: 'Directory', label: 'People' }],
  settings: [{ href: USER_MENU_LINKS.settings, module: 'Settings', label: 'Settings' }],
};

/**
 * Every address a section's sidebar (any entry or add button, whatever the permissions) or the user menu
 * links to. Built pages answer their own routes first; the others show the "not available yet" state.
 */
export function linkedPages(kind: SidebarKind): LinkedPage[] {
  const groups = kind === 'project' ? PROJECT : kind === 'organisation' ? ORGANISATION : (FIXED[kind] ?? []);
  const out: LinkedPage[] = [];
  const add = (href: string | undefined, module: string, label: string) => {
    if (href) out.push({ href: href.split('?')[0], module, label });
  };
  const walk = (s: Spec, module: string) => {
    add(s.href, module, s.label);
    add(s.add?.href, module, s.label);
    s.children?.forEach((c) => walk(c, module));
  };
  groups.forEach((g) => g.specs.forEach((s) => walk(s, s.label)));
  return [...out, ...(EXTRA_LINKS[kind] ?? [])];
}
