import { readFileSync } from 'node:fs';
import { expect, test, type APIRequestContext, type Browser, type Page } from '@playwright/test';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser, uniqueName } from './context-helpers';

// Review workflows against the real service: a project template of two steps made in the template
// editor, a document's review started from its page and answered by two reviewers in their own
// browsers, the first with a file attached, ending in the timeline with both answers, the file to
// download and the document's status changed; a person of
// the project who is not a reviewer of the step is offered nothing and refused by the service.

interface Person {
  email: string;
  /** The person's own organisation, through which they reach the project (their addresses name it). */
  org: string;
  page: Page;
}

const minimalPdf = Buffer.from(
  '%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n' +
    '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n',
  'latin1',
);

/** A registered document of the project, stored and registered through the service. */
async function registeredDocument(request: APIRequestContext, org: string, project: string, number: string): Promise<string> {
  const key = `documents/${uniqueName('plan').replaceAll(' ', '-')}.pdf`;
  const stored = await request.post(`/api/files/storage?key=${encodeURIComponent(key)}&projectId=${project}&organisationId=${org}`, {
    multipart: { file: { name: `${number}.pdf`, mimeType: 'application/pdf', buffer: minimalPdf } },
  });
  expect(stored.ok(), await stored.text()).toBe(true);
  const documentId = (await stored.json()).documentId as string;
  const entry = await request.post('/api/documents/register/create', {
    data: { documentId, documentNumber: number, title: 'Ground Floor Plan', revision: 'A', organisationId: org, registered: true },
  });
  expect(entry.ok(), await entry.text()).toBe(true);
  return documentId;
}

/** A person of a partner organisation with the right to view and review documents, in their own browser. */
async function partner(browser: Browser, project: string, template: string, first: string, last: string): Promise<Person> {
  const context = await browser.newContext();
  const email = await namedUser(context.request, first, last, 'wfr');
  const org = await createOrganisation(context.request, `${last} Consulting ${uniqueName('')}`);
  joinAsPartner(project, org, email, template);
  return { email, org, page: await context.newPage() };
}

const timelineStep = (page: Page, name: string) => page.getByTestId('timeline-step').filter({ hasText: name });

async function openReview(page: Page, org: string, project: string, documentId: string) {
  await page.goto(`/${org}/${project}/documents/${documentId}`);
  await page.getByRole('tab', { name: 'Review', exact: true }).click();
}

test('a two-step review answered by two reviewers in their own browsers ends with both answers and the document rejected', async ({ page, browser }) => {
  await namedUser(page.request, 'Olive', 'Owner', 'wfr');
  const org = await createOrganisation(page.request);
  const project = await createProject(page.request, org, uniqueName('Tower'));
  const reviewerTemplate = await createProjectTemplate(page.request, project, 'Reviewer', ['can_view_documents', 'can_review_documents']);
  const rita = await partner(browser, project, reviewerTemplate, 'Rita', 'Reviewer');
  const sam = await partner(browser, project, reviewerTemplate, 'Sam', 'Second');
  const nora = await partner(browser, project, reviewerTemplate, 'Nora', 'Nobody');
  const documentId = await registeredDocument(page.request, org, project, 'A-101');

  // The project template, made in the editor: the checks come in order, then two steps with one approver each.
  await page.goto(`/${org}/${project}/tools/submittals`);
  await page.getByRole('button', { name: 'Create Workflow Template' }).click();
  const editor = page.getByRole('dialog', { name: 'Create Workflow Template' });
  await editor.getByRole('button', { name: 'Create Template' }).click();
  await expect(page.getByText('Please enter a template name')).toBeVisible();
  await editor.getByLabel('Template Name').fill('Two-Step Review');
  await editor.getByRole('button', { name: 'Create Template' }).click();
  await expect(page.getByText('Please enter a name for step 1')).toBeVisible();
  await editor.getByLabel('Step 1 name').fill('Engineer Review');
  await editor.getByRole('button', { name: 'Create Template' }).click();
  await expect(page.getByText('Please add at least one approver for step 1')).toBeVisible();
  await editor.getByLabel('Search approvers for step 1').fill('rita');
  await editor.getByRole('list', { name: 'People for step 1' }).getByLabel('Rita Reviewer').check();
  await editor.getByRole('button', { name: 'Add Step' }).click();
  await editor.getByLabel('Step 2 name').fill('Manager Approval');
  await editor.getByRole('list', { name: 'People for step 2' }).getByLabel('Sam Second').check();
  await editor.getByRole('button', { name: 'Create Template' }).click();
  await expect(page.getByText('Workflow template created successfully')).toBeVisible();
  await expect(page.getByRole('list', { name: 'Workflow templates' })).toContainText('Engineer Review → Manager Approval');

  // The owner starts the review from the document's page.
  await openReview(page, org, project, documentId);
  await page.getByLabel('Workflow template').selectOption({ label: 'Two-Step Review' });
  await page.getByRole('button', { name: 'Start Review' }).click();
  await expect(page.getByText('Workflow started')).toBeVisible();
  await expect(timelineStep(page, 'Engineer Review')).toHaveAttribute('data-state', 'current');
  await expect(timelineStep(page, 'Manager Approval')).toHaveAttribute('data-state', 'upcoming');
  await expect(page.getByRole('button', { name: 'Approve', exact: true })).toHaveCount(0); // the owner is no approver

  // Rita answers the first step with her marked-up sheet; she may store it with the review right alone.
  await openReview(rita.page, rita.org, project, documentId);
  await rita.page.getByLabel('Comments').fill('Grid lines checked');
  const markup = 'Grid markup.txt';
  const markupText = `Grid C moved 200 mm east ${uniqueName('')}`;
  await rita.page.getByLabel('Response files').setInputFiles({ name: markup, mimeType: 'text/plain', buffer: Buffer.from(markupText) });
  await expect(rita.page.getByTestId('response-file')).toHaveText(new RegExp(markup));
  await rita.page.getByRole('button', { name: 'Approve', exact: true }).click();
  await expect(rita.page.getByText('Step approved')).toBeVisible();
  await expect(timelineStep(rita.page, 'Engineer Review')).toHaveAttribute('data-state', 'completed');
  await expect(timelineStep(rita.page, 'Engineer Review')).toContainText('By: Rita Reviewer');
  await expect(rita.page.getByRole('button', { name: 'Approve', exact: true })).toHaveCount(0);

  // Nora is a person of the project with the review right, but no reviewer of the step: nothing offered, and refused.
  await openReview(nora.page, nora.org, project, documentId);
  await expect(timelineStep(nora.page, 'Manager Approval')).toHaveAttribute('data-state', 'current');
  await expect(nora.page.getByRole('button', { name: 'Reject', exact: true })).toHaveCount(0);
  const workflow = await (await nora.page.request.get(`/api/project/${nora.org}/${project}/documents/${documentId}/workflow`)).json();
  const current = workflow.data.steps.find((s: { status: string }) => s.status === 'in_progress');
  const refused = await nora.page.request.post(`/api/project/${nora.org}/${project}/documents/${documentId}/workflow-response`, {
    data: { stepId: current.id, status: 'approved' },
  });
  expect(refused.status()).toBe(403);
  expect((await refused.json()).error).toBe('You are not a reviewer of this step');

  // Sam rejects the second step, in his own browser.
  await openReview(sam.page, sam.org, project, documentId);
  await sam.page.getByLabel('Comments').fill('Stair widths do not meet code');
  await sam.page.getByRole('button', { name: 'Reject', exact: true }).click();
  await expect(sam.page.getByText('Step rejected')).toBeVisible();

  // The owner sees the finished timeline with both answers, and the document's status changed.
  await openReview(page, org, project, documentId);
  const first = timelineStep(page, 'Engineer Review');
  const second = timelineStep(page, 'Manager Approval');
  await expect(first).toHaveAttribute('data-state', 'completed');
  await expect(second).toHaveAttribute('data-state', 'completed');
  await expect(first.getByTestId('timeline-reviewer')).toContainText('Rita Reviewer');
  await expect(first).toContainText('"Grid lines checked"');
  const ritasFiles = first.getByRole('group', { name: 'Files from Rita Reviewer' });
  await expect(ritasFiles.getByTestId('attachment')).toHaveCount(1);
  await expect(ritasFiles.getByTestId('attachment')).toContainText(markup);
  await expect(second.getByTestId('attachment')).toHaveCount(0);
  const downloading = page.waitForEvent('download');
  await ritasFiles.getByRole('button', { name: 'Download' }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe(markup);
  const saved = await download.path();
  expect(readFileSync(saved!, 'utf8')).toBe(markupText);
  await expect(second).toContainText('By: Sam Second');
  await expect(second).toContainText('"Stair widths do not meet code"');
  await expect(second.getByTestId('timeline-reviewer')).toContainText('Rejected');
  await expect(first.getByTestId('timeline-reviewer')).toContainText('Approved');
  await expect(page.getByRole('list', { name: 'Workflow activity' })).toContainText('Sam Second responded "Rejected" on "Manager Approval"');
  await page.getByRole('tab', { name: 'Properties' }).click();
  await expect(page.getByRole('definition').filter({ hasText: 'Rejected' })).toBeVisible();

  for (const p of [rita, sam, nora]) await p.page.context().close();
});

test('the transmittals page shows its empty state while no mail has gone out', async ({ page }) => {
  await namedUser(page.request, 'Tia', 'Transmit', 'wfr');
  const org = await createOrganisation(page.request, uniqueName('Harbour Builders'));
  const project = await createProject(page.request, org);
  await page.goto(`/${org}/${project}/documents/transmittals`);
  await expect(page.getByRole('heading', { name: 'Transmittals Register' })).toBeVisible();
  await expect(page.getByText('No organisations have documents in this project yet.')).toBeVisible();

  await registeredDocument(page.request, org, project, 'S-100');
  await page.reload();
  await expect(page.getByRole('heading', { name: /^Transmittal Matrix - Harbour Builders/ })).toBeVisible();
  await expect(page.getByRole('heading', { name: 'No Transmittals Found' })).toBeVisible();
  await expect(page.getByText(/No documents have been sent in mail items for Harbour Builders .* yet\./)).toBeVisible();
});
