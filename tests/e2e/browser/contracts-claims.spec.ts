import { expect, test, type APIRequestContext } from '@playwright/test';
import { createOrganisation, createProject, createProjectTemplate, joinAsPartner, namedUser, uniqueName } from './context-helpers';

// A progress claim from start to payment: the subcontractor claims two lines and submits; the host
// assesses one lower with its reason and approves; retention is held at the contract's cap; a payment
// is recorded against what is due. Nobody outside the contract sees any of it.

async function defaults(request: APIRequestContext, project: string) {
  for (const kind of ['contract-types', 'contract-statuses', 'tax-rates', 'compliance-types']) {
    const res = await request.post(`/api/projects/${project}/contracts/templates/${kind}/defaults`, { data: {} });
    expect(res.ok(), await res.text()).toBe(true);
  }
}

/** A subcontract with the partner: Cabling 10 000.00 and Switchboards 2 × 2 500.00; retention 10 % capped at 5 % of the contract. */
async function subcontract(request: APIRequestContext, org: string, project: string, partner: string, title: string): Promise<string> {
  const create = await (await request.get(`/api/project/${org}/${project}/contracts/create`)).json();
  const people = await (await request.get(`/api/project/${org}/${project}/contracts/organisation-users?organisationId=${partner}`)).json();
  const made = await request.post(`/api/projects/${project}/contracts`, {
    data: {
      title, contractTypeId: create.contractTypes.find((t: { contractTypePrefix: string }) => t.contractTypePrefix === 'SC').id,
      contractStatusId: create.contractStatuses.find((s: { name: string }) => s.name === 'Draft').id, contractedOrganisationId: partner,
      contactIds: [people.users[0].id], retentionBasis: 'percentage', retentionInitialRate: '10', retentionMaxValue: '5',
      scheduleItems: [
        { id: `${title}-a`, type: 'item', itemNumber: '1', parentId: null, description: 'Cabling', quantity: '1', rate: '10000', unitOfMeasure: 'item', order: 1 },
        { id: `${title}-b`, type: 'item', itemNumber: '2', parentId: null, description: 'Switchboards', quantity: '2', rate: '2500', unitOfMeasure: 'ea', order: 2 },
      ],
    },
  });
  expect(made.ok(), await made.text()).toBe(true);
  const contract = (await made.json()).data.id as string;
  const settings = await (await request.get(`/api/project/${org}/${project}/contracts/${contract}/settings`)).json();
  for (const field of ['canSubmitClaims', 'canViewFinancials']) {
    const res = await request.post(`/api/contracts/${org}/${project}/${contract}/settings`, {
      data: { action: 'update-policy', policyId: settings.policies[0].id, field, value: true },
    });
    expect(res.ok(), await res.text()).toBe(true);
  }
  return contract;
}

test('a claim from the subcontractor to payment: assessed lower with a reason, approved, retention held at the cap, paid; others see nothing', async ({ page, browser }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'clm');
  const org = await createOrganisation(page.request, uniqueName('Builder Co'));
  const project = await createProject(page.request, org, uniqueName('Harbour Tower'));
  await defaults(page.request, project);
  const viewer = await createProjectTemplate(page.request, project, 'Subcontractor', ['can_view_contracts']);

  const partnerContext = await browser.newContext();
  const sub = await partnerContext.newPage();
  const danaEmail = await namedUser(sub.request, 'Dana', 'Reyes', 'clm');
  const partner = await createOrganisation(sub.request, uniqueName('Coastal Electrical'));
  joinAsPartner(project, partner, danaEmail, viewer);
  const contract = await subcontract(page.request, org, project, partner, 'Electrical services');

  // The subcontractor claims through its own address of the project.
  await sub.goto(`/${partner}/${project}/contracts/${contract}/progressclaims`);
  await sub.getByRole('button', { name: 'New progress claim' }).click();
  await sub.getByLabel('Period start', { exact: true }).fill('2026-01-01');
  await sub.getByLabel('Period end', { exact: true }).fill('2026-01-31');
  await sub.getByRole('button', { name: 'Create claim' }).click();
  await expect(sub.getByText('Claim #1 created')).toBeVisible();
  await expect(sub.getByRole('heading', { name: 'Progress Claim #1' })).toBeVisible();
  // Beyond the line's value is refused with the line named; nothing is saved.
  await sub.getByLabel('Claimed to date for Cabling').fill('10000.01');
  await sub.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(sub.getByRole('row', { name: 'Cabling' }).getByRole('alert')).toContainText("Cabling: claimed to date exceeds the line's value of 10000.00");
  await sub.getByLabel('Claimed to date for Cabling').fill('6000');
  await sub.getByLabel('Claimed to date for Switchboards').fill('2500');
  await expect(sub.getByRole('row', { name: 'Cabling' }).getByTestId('line-this-claim')).toContainText('$6,000.00');
  await sub.getByRole('button', { name: 'Save', exact: true }).click();
  await expect(sub.getByText('Claim lines saved')).toBeVisible();
  await expect(sub.getByTestId('amount-this-claim')).toHaveText('$8,500.00');
  // 10 % of 8 500 is 850; the cap of 5 % of 15 000 holds 750.
  await expect(sub.getByTestId('claim-retention')).toHaveText('$750.00');
  await sub.getByRole('button', { name: 'Submit for review' }).click();
  await expect(sub.getByText('Claim #1 submitted for review')).toBeVisible();
  await expect(sub.getByRole('row', { name: /#1/ })).toContainText('Submitted');
  // Submitted, the claim is locked for the subcontractor.
  await sub.goto(`/${partner}/${project}/contracts/${contract}/progressclaims`);
  await sub.getByRole('link', { name: '#1' }).click();
  await expect(sub.getByRole('heading', { name: 'Progress Claim #1' })).toBeVisible();
  await expect(sub.getByLabel('Claimed to date for Cabling')).toHaveCount(0);

  // The host assesses Cabling lower, which needs a reason, and approves.
  await page.goto(`/${org}/${project}/contracts/${contract}/progressclaims`);
  await page.getByRole('link', { name: '#1' }).click();
  await page.getByLabel('Assessed amount for Cabling').fill('5000');
  await expect(page.getByText('Assessment Reduced')).toBeVisible();
  await page.getByRole('button', { name: 'Save assessment' }).click();
  await expect(page.getByRole('row', { name: 'Cabling' }).getByRole('alert')).toContainText('Cabling requires justification');
  await page.getByLabel('Justification for Cabling').fill('Level 3 not terminated');
  await page.getByRole('button', { name: 'Save assessment' }).click();
  await expect(page.getByText('Assessment saved')).toBeVisible();
  await expect(page.getByRole('row', { name: 'Cabling' })).toContainText('Justification: Level 3 not terminated');
  await page.getByRole('button', { name: 'Approve claim' }).click();
  await expect(page.getByText('Claim #1 approved')).toBeVisible();
  await expect(page.getByTestId('amount-this-claim')).toHaveText('$7,500.00');
  await expect(page.getByTestId('claim-retention')).toHaveText('$750.00');
  await expect(page.getByRole('row', { name: 'Cabling' }).getByTestId('line-retention')).toHaveText('$500.00');
  await expect(page.getByRole('row', { name: 'Switchboards' }).getByTestId('line-retention')).toHaveText('$250.00');
  await expect(page.getByTestId('total-assessed')).toHaveText('$7,500.00');
  await expect(page.getByRole('button', { name: 'Return to draft' })).toHaveCount(0);

  // The page's figures are the service's, to the cent.
  const served = await (await page.request.get(`/api/project/${org}/${project}/contracts/${contract}/progressclaims/${page.url().split('/').pop()}`)).json();
  expect([served.claim.totalThisClaim, served.claim.retentionHeld, served.totalRetentionHeld]).toEqual(['7500.00', '750.00', '750.00']);

  // A payment: at most what is due (7 500 less 750 retention).
  await page.getByRole('navigation', { name: 'Contract' }).getByRole('link', { name: 'Payments Issued' }).click();
  await page.getByRole('button', { name: 'Record payment' }).click();
  await expect(page.getByRole('dialog').getByRole('combobox', { name: 'Claim' })).toContainText('Claim #1 — $6,750.00 (paid: $0.00)');
  await page.getByRole('dialog').getByRole('textbox', { name: 'Amount' }).fill('6750.01');
  await page.getByRole('button', { name: 'Save payment' }).click();
  await expect(page.getByText('Amount exceeds remaining balance of 6750.00.')).toBeVisible();
  await page.getByRole('dialog').getByRole('textbox', { name: 'Amount' }).fill('6000');
  await page.getByRole('button', { name: 'Save payment' }).click();
  await expect(page.getByText('Payment recorded')).toBeVisible();
  await expect(page.getByTestId('payments-total')).toHaveText('$6,000.00');

  // Both sides see the retention balance; the subcontractor sees the payment.
  await page.getByRole('navigation', { name: 'Contract' }).getByRole('link', { name: 'Progress Claims' }).click();
  await expect(page.getByTestId('retention-held')).toHaveText('$750.00');
  await expect(page.getByTestId('approved-to-date')).toHaveText('$7,500.00');
  await sub.goto(`/${partner}/${project}/contracts/${contract}/progressclaims`);
  await expect(sub.getByTestId('retention-held')).toHaveText('$750.00');
  await expect(sub.getByRole('row', { name: /#1/ })).toContainText('$6,000.00');
  await sub.goto(`/${partner}/${project}/contracts/${contract}/payments`);
  await expect(sub.getByTestId('payments-total')).toHaveText('$6,000.00');
  await expect(sub.getByRole('button', { name: 'Record payment' })).toHaveCount(0);

  // The subcontractor of another contract and a stranger see nothing of it.
  const otherContext = await browser.newContext();
  const other = await otherContext.newPage();
  const leeEmail = await namedUser(other.request, 'Lee', 'Park', 'clm');
  const plumbing = await createOrganisation(other.request, uniqueName('Harbour Plumbing'));
  joinAsPartner(project, plumbing, leeEmail, viewer);
  await subcontract(page.request, org, project, plumbing, 'Plumbing services');
  const strangerContext = await browser.newContext();
  const stranger = await strangerContext.newPage();
  await namedUser(stranger.request, 'Eve', 'Outsider', 'clm');
  const elsewhere = await createOrganisation(stranger.request, uniqueName('Elsewhere'));
  for (const [who, viewerPage, viewerOrg] of [['other subcontractor', other, plumbing], ['stranger', stranger, elsewhere], ['stranger via host', stranger, org]] as const) {
    for (const tab of ['progressclaims', 'payments', 'variations']) {
      const api = await viewerPage.request.get(`/api/project/${viewerOrg}/${project}/contracts/${contract}/${tab}`);
      expect([403, 404], `${who} ${tab}`).toContain(api.status());
      await viewerPage.goto(`/${viewerOrg}/${project}/contracts/${contract}/${tab}`);
      await expect(viewerPage.locator('body')).not.toContainText('Cabling');
      await expect(viewerPage.getByText('$6,000.00')).toHaveCount(0);
      await expect(viewerPage.getByText('$750.00')).toHaveCount(0);
    }
  }
  await Promise.all([partnerContext.close(), otherContext.close(), strangerContext.close()]);
});
