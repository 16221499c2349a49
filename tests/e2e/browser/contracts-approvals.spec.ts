import { expect, test } from '@playwright/test';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser, uniqueName } from './context-helpers';

// A contract submitted for execution approval as it is created: the subcontractor's reviewer finds it
// in the approvals queue, approves the step there, and the contract shows itself executed to the host.

test('a contract created with an execution workflow is approved by its reviewer from the queue and shows executed', async ({ page, browser }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'ctra');
  const org = await createOrganisation(page.request, uniqueName('Builder Co'));
  const project = await createProject(page.request, org, uniqueName('Harbour Tower'));
  for (const kind of ['contract-types', 'contract-statuses', 'tax-rates']) {
    const res = await page.request.post(`/api/projects/${project}/contracts/templates/${kind}/defaults`, { data: {} });
    expect(res.ok(), await res.text()).toBe(true);
  }
  const approver = await createProjectTemplate(page.request, project, 'Approver', ['can_view_contracts', 'can_approve_progress_claims']);

  const context = await browser.newContext();
  const rita = await context.newPage();
  const ritaEmail = await namedUser(rita.request, 'Rita', 'Reyes', 'ctra');
  const subName = uniqueName('Coastal Electrical');
  const sub = await createOrganisation(rita.request, subName);
  joinAsPartner(project, sub, ritaEmail, approver);

  // The project's execution workflow: one step that Rita answers.
  const people = await page.request.get(`/api/project/${org}/${project}/contracts/organisation-users?organisationId=${sub}`);
  expect(people.ok(), await people.text()).toBe(true);
  const ritaMembership = (await people.json()).users[0].id as string;
  const made = await page.request.post('/api/workflows/templates', {
    data: {
      name: 'Execution Sign-off', templateType: 'contract_execution', organisationId: org, projectId: project,
      steps: [{ name: 'Subcontractor Signature', order: 1, isRequired: true, allowParallel: false, reviewers: [{ type: 'user', userId: ritaMembership, isRequired: true }] }],
    },
  });
  expect(made.ok(), await made.text()).toBe(true);

  await page.goto(`/${org}/${project}/contracts/create`);
  await page.getByLabel('Title').fill('Electrical services');
  await page.getByLabel('Contract Type').selectOption({ label: 'Subcontract (SC)' });
  await page.getByLabel('Contract Status').selectOption({ label: 'Draft' });
  await page.getByLabel('Contracted Organisation').selectOption({ label: subName });
  await page.getByRole('checkbox', { name: 'Rita Reyes' }).check();
  await expect(page.getByRole('button', { name: 'Save Contract' })).toBeVisible();
  await page.getByLabel('Contract Execution Workflow').selectOption({ label: 'Execution Sign-off (Project)' });
  await page.getByRole('button', { name: 'Submit Approval Workflow' }).click();
  await expect(page.getByRole('heading', { name: 'SC-001' })).toBeVisible();

  // The host sees the workflow waiting on someone else and is offered nothing to answer.
  await page.getByRole('navigation', { name: 'Contract' }).getByRole('link', { name: 'Approvals' }).click();
  await expect(page.getByTestId('execution-status')).toHaveText('Pending Approval');
  await expect(page.getByText('Awaiting approval from another reviewer.')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Approve' })).toHaveCount(0);

  // Rita finds it in her queue and approves it from there.
  await rita.goto(`/${sub}/${project}/contracts/workflows`);
  const ready = rita.getByRole('region', { name: 'Ready for Your Action' });
  await expect(ready.getByRole('heading')).toHaveText('Ready for Your Action (1)');
  await expect(ready.getByRole('row', { name: /SC-001/ })).toContainText('Step 1 of 1: Subcontractor Signature');
  await ready.getByRole('link', { name: /SC-001/ }).click();
  await rita.getByRole('button', { name: 'Approve' }).click();
  const dialog = rita.getByRole('dialog', { name: 'Approve Step' });
  await expect(dialog).toContainText('Confirm your approval of this contract execution step.');
  await dialog.getByLabel('Comments (optional)').fill('Signed for Coastal');
  await dialog.getByRole('button', { name: 'Approve' }).click();
  await expect(rita.getByText('Step approved successfully')).toBeVisible();
  await expect(rita.getByTestId('execution-status')).toHaveText('Executed');
  await rita.goto(`/${sub}/${project}/contracts/workflows?tab=contracts`);
  await expect(rita.getByRole('region', { name: 'Ready for Your Action' }).getByRole('heading')).toHaveText('Ready for Your Action (0)');

  // The host's page shows the contract executed, with Rita's answer on the step.
  await page.reload();
  await expect(page.getByTestId('execution-status')).toHaveText('Executed');
  const step = page.getByTestId('timeline-step').filter({ hasText: 'Subcontractor Signature' });
  await expect(step).toHaveAttribute('data-state', 'completed');
  await expect(step).toContainText('By: Rita Reyes');
  await expect(step).toContainText('"Signed for Coastal"');
  await context.close();
});
