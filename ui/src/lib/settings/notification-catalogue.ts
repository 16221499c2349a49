// The notification choices the preferences page offers: each module (category) with its events, a
// label and a one-line description. The stored choices are {category: {event: boolean}}; an event
// without a stored choice is on.

export interface NotificationEvent {
  key: string;
  label: string;
  description: string;
}

export interface NotificationCategory {
  key: string;
  label: string;
  events: NotificationEvent[];
}

export type NotificationChoices = Record<string, Record<string, boolean>>;

type Row = [key: string, label: string, description: string];

const category = (key: string, label: string, rows: Row[]): NotificationCategory => ({
  key,
  label,
  events: rows.map(([key, label, description]) => ({ key, label, description })),
});

export const NOTIFICATION_CATALOGUE: NotificationCategory[] = [
  category('inspections', 'Inspections', [
    ['contributionRequested', 'Contribution requested', 'When your contribution to an inspection is requested'],
    ['contributionRejected', 'Contribution rejected', 'When your contribution to an inspection is rejected'],
    ['inspectorAssigned', 'Inspector assigned', 'When you are assigned as the inspector of an inspection'],
    ['completed', 'Inspection completed', 'When an inspection is completed'],
  ]),
  category('observations', 'Observations', [
    ['raised', 'Raised', 'When an observation is raised'],
    ['assigned', 'Assigned', 'When an observation is assigned to you'],
    ['resolved', 'Resolved', 'When an observation is resolved'],
    ['verified', 'Verified', 'When the resolution of an observation is verified'],
    ['reopened', 'Reopened', 'When an observation is reopened'],
    ['rejected', 'Resolution rejected', 'When the resolution of an observation is rejected'],
  ]),
  category('bookings', 'Bookings', [
    ['submitted', 'Submitted', 'When a booking is submitted'],
    ['approved', 'Approved', 'When a booking is approved'],
    ['rejected', 'Rejected', 'When a booking is rejected'],
    ['changesRequested', 'Changes requested', 'When changes to a booking are requested'],
    ['cancelled', 'Cancelled', 'When a booking is cancelled'],
    ['resubmitted', 'Resubmitted', 'When a booking is resubmitted'],
  ]),
  category('contracts', 'Contracts', [
    ['workflowApproved', 'Workflow approved', 'When a contract workflow is approved'],
    ['workflowRejected', 'Workflow rejected', 'When a contract workflow is rejected'],
    ['created', 'Contract created', 'When a contract is created'],
    ['contactAdded', 'Contact added', 'When you are added as a contact of a contract'],
    ['statusChanged', 'Status changed', 'When the status of a contract changes'],
    [
      'progressClaimAccountingExportFailed',
      'Progress claim accounting export failed',
      'When pushing an approved progress claim to Xero/MYOB/QuickBooks/Jobpac fails (provider rejected the bill or invoice)',
    ],
  ]),
  category('directCosts', 'Direct Costs', [
    ['terminal', 'Closed out', 'When a direct cost is moved to a terminal status (e.g. Reconciled, Voided)'],
    ['accountingExportFailed', 'Accounting export failed', 'When pushing a direct cost to Xero/MYOB/QuickBooks/Jobpac fails (provider rejected the bill)'],
  ]),
  category('submittals', 'Submittals', [
    ['workflowApproved', 'Workflow approved', 'When a submittal workflow is approved'],
    ['workflowRejected', 'Workflow rejected', 'When a submittal workflow is rejected'],
    ['distribution', 'Distribution', 'When a submittal is distributed to you'],
    ['voided', 'Voided', 'When a submittal is voided'],
    ['revisionCreated', 'Revision created', 'When a new revision of a submittal is created'],
  ]),
  category('meetings', 'Meetings', [
    ['minutesIssued', 'Minutes issued', 'When the minutes of a meeting are issued'],
    ['scheduled', 'Meeting scheduled', 'When a meeting you attend is scheduled'],
    ['actionItemAssigned', 'Action item assigned', 'When an action item of a meeting is assigned to you'],
  ]),
  category('mail', 'Mail', [
    ['newMail', 'New mail', 'When you receive new project mail'],
    ['statusChange', 'Status change', 'When the status of a mail item changes'],
  ]),
  category('permits', 'Permits', [
    ['submitted', 'Submitted', 'When a permit is submitted'],
    ['approved', 'Approved', 'When a permit is approved'],
    ['rejected', 'Rejected', 'When a permit is rejected'],
    ['started', 'Started', 'When the work of a permit starts'],
    ['completed', 'Completed', 'When the work of a permit is completed'],
    ['closedOut', 'Closed out', 'When a permit is closed out'],
    ['cancelled', 'Cancelled', 'When a permit is cancelled'],
    ['onHold', 'On hold', 'When a permit is put on hold'],
    ['resumed', 'Resumed', 'When a permit on hold is resumed'],
    ['resubmitted', 'Resubmitted', 'When a permit is resubmitted'],
  ]),
  category('siteDiary', 'Site Diary', [
    ['submitted', 'Submitted', 'When a site diary is submitted'],
    ['approved', 'Approved', 'When a site diary is approved'],
    ['rejected', 'Rejected', 'When a site diary is rejected'],
    ['unlocked', 'Unlocked', 'When a site diary is unlocked for changes'],
    ['commentAdded', 'Comment added', 'When a comment is added to a site diary'],
  ]),
  category('incidents', 'Incidents', [
    ['incidentIssued', 'Incident issued', 'When an incident report is issued'],
    ['injuryIssued', 'Injury issued', 'When an injury report is issued'],
  ]),
  category('equipment', 'Equipment', [
    ['submitted', 'Submitted', 'When equipment is submitted for review'],
    ['reviewed', 'Reviewed', 'When submitted equipment is reviewed'],
    ['removed', 'Removed', 'When equipment is removed from site'],
  ]),
  category('sds', 'Safety Data Sheets', [
    ['submitted', 'Submitted', 'When a safety data sheet is submitted'],
    ['reviewed', 'Reviewed', 'When a safety data sheet is reviewed'],
    ['commentAdded', 'Comment added', 'When a comment is added to a safety data sheet'],
  ]),
  category('methodStatements', 'Method Statements', [
    ['submitted', 'Submitted', 'When a method statement is submitted'],
    ['accepted', 'Accepted', 'When a method statement is accepted'],
    ['rejected', 'Rejected', 'When a method statement is rejected'],
    ['workerSignOnRequest', 'Worker sign-on request', 'When you are asked to sign on to a method statement'],
    ['workerSignOnReminder', 'Worker sign-on reminder', 'Reminder to sign on to a method statement'],
    ['allWorkersSigned', 'All workers signed', 'When all workers have signed on to a method statement'],
    ['superseded', 'Superseded', 'When a method statement is superseded'],
    ['notInUse', 'Not in use', 'When a method statement is marked as not in use'],
    ['resubmitted', 'Resubmitted', 'When a method statement is resubmitted'],
  ]),
  category('inductions', 'Inductions', [
    ['completed', 'Induction completed', 'When a worker completes an induction'],
    ['workerApproved', 'Worker approved', 'When an inducted worker is approved'],
    ['workerRejected', 'Worker rejected', 'When an inducted worker is rejected'],
    ['invalidated', 'Induction invalidated', 'When an induction is invalidated'],
    ['licenseExpiring', 'License expiring', "When a worker's license is about to expire"],
    ['licenseExpired', 'License expired', "When a worker's license has expired"],
    ['swmsAssigned', 'SWMS assigned', 'When a SWMS is assigned to a worker'],
    ['workerFlagged', 'Worker flagged', 'When a worker is flagged'],
    ['flaggedWorkerSignIn', 'Flagged worker sign-in', 'When a flagged worker signs in to site'],
    ['workerDeactivated', 'Worker deactivated', 'When a worker is deactivated'],
    ['workerReactivated', 'Worker reactivated', 'When a worker is reactivated'],
    ['workerPreApproved', 'Worker pre-approved', 'When a worker is pre-approved'],
    ['workerUnflagged', 'Worker unflagged', 'When the flag on a worker is removed'],
  ]),
  category('procurement', 'Procurement', [
    ['tenderInvitation', 'Tender invitation', 'When you are invited to tender'],
    ['tenderResponse', 'Tender response', 'When a tender response is received'],
    ['packageAwarded', 'Package awarded', 'When a procurement package is awarded'],
    ['addendumIssued', 'Addendum issued', 'When an addendum to a tender is issued'],
    ['communicationSent', 'Communication sent', 'When a tender communication is sent'],
    ['schedulePublished', 'Schedule published', 'When a procurement schedule is published'],
  ]),
  category('directory', 'Directory', [
    ['addedToOrg', 'Added to organisation', 'When you are added to an organisation'],
    ['removedFromOrg', 'Removed from organisation', 'When you are removed from an organisation'],
    ['removedFromProject', 'Removed from project', 'When you are removed from a project'],
    ['orgRoleChanged', 'Organisation role changed', 'When your role in an organisation changes'],
    ['projectRoleChanged', 'Project role changed', 'When your role in a project changes'],
    ['orgAdminGranted', 'Admin granted', 'When you are made an administrator of an organisation'],
    ['orgAdminRevoked', 'Admin revoked', 'When your administrator rights in an organisation are revoked'],
    ['projectAdminGranted', 'Project admin granted', 'When you are made an administrator of a project'],
    ['projectAdminRevoked', 'Project admin revoked', 'When your administrator rights in a project are revoked'],
    ['organisationCreated', 'Organisation created', 'When an organisation is created'],
    ['organisationDeleted', 'Organisation deleted', 'When an organisation is deleted'],
    ['projectCreated', 'Project created', 'When a project is created'],
    ['projectDeleted', 'Project deleted', 'When a project is deleted'],
  ]),
  category('applications', 'Applications', [
    ['submitted', 'Submitted', 'When an application to join an organisation is submitted'],
    ['approved', 'Approved', 'When an application to join an organisation is approved'],
    ['rejected', 'Rejected', 'When an application to join an organisation is rejected'],
    ['revoked', 'Revoked', 'When an application to join an organisation is revoked'],
  ]),
  category('reports', 'Reports', [
    ['shared', 'Report shared', 'When a report is shared with you'],
    ['snapshot', 'Report snapshot', 'When a scheduled snapshot of a report is sent'],
  ]),
  category('program', 'Program', [['baselineCreated', 'Baseline created', 'When a baseline of the program is created']]),
  category('siteMessages', 'Site Messages', [['published', 'Published', 'When a site message is published']]),
  category('whiteboards', 'Whiteboards', [['accessGranted', 'Access granted', 'When you are given access to a whiteboard']]),
];

/** Whether an event is on: a missing choice counts as on. */
export function isEnabled(choices: NotificationChoices, category: string, event: string): boolean {
  return choices[category]?.[event] !== false;
}

/** How many events of a category are on. */
export function enabledCount(choices: NotificationChoices, category: NotificationCategory): number {
  return category.events.filter((e) => isEnabled(choices, category.key, e.key)).length;
}
