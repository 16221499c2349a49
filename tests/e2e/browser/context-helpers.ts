import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { expect, type APIRequestContext } from '@playwright/test';
import { createVerifiedAccount, uniqueEmail } from './auth-accounts';

// Organisations and projects made through the service for the context tests.

let counter = 0;
export function uniqueName(prefix: string): string {
  counter += 1;
  return `${prefix} ${Date.now().toString(36)}${counter}`;
}

/** A valid business number no other test run has used, spaced as typed: "51 824 753 556". */
export function uniqueAbn(): string {
  const weights = [10, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19];
  const tail = (Date.now() * 1000 + (counter++ % 1000)).toString().slice(-9).padStart(9, '0').split('').map(Number);
  // The first two digits are chosen so the weighted sum (first digit less one) is a multiple of 89.
  const partial = tail.reduce((sum, d, i) => sum + d * weights[i + 2], 0);
  for (let n = 10; n <= 99; n++) {
    const first = Math.floor(n / 10);
    if ((partial + (first - 1) * weights[0] + (n % 10) * weights[1]) % 89 === 0) {
      const digits = `${n}${tail.join('')}`;
      return `${digits.slice(0, 2)} ${digits.slice(2, 5)} ${digits.slice(5, 8)} ${digits.slice(8)}`;
    }
  }
  return uniqueAbn(); // no prefix fits this tail: take the next one
}

/** A verified, signed-in account with a name (onboarding's profile step done through the service). */
export async function namedUser(request: APIRequestContext, first = 'Casey', last = 'Builder', prefix = 'ctx'): Promise<string> {
  const email = await createVerifiedAccount(request, uniqueEmail(prefix));
  const res = await request.post('/api/onboarding/profile', { data: { firstName: first, lastName: last, completed: true } });
  expect(res.ok()).toBe(true);
  return email;
}

export async function createOrganisation(request: APIRequestContext, name = uniqueName('Org')): Promise<string> {
  const res = await request.post('/api/organisations', { data: { name, countryCode: 'AU' } });
  expect(res.ok(), await res.text()).toBe(true);
  return (await res.json()).organisationId;
}

export async function createProject(request: APIRequestContext, organisationId: string, name = uniqueName('Project')): Promise<string> {
  const res = await request.post('/api/add-project', { data: { name, organisationId, projectValue: null } });
  expect(res.ok(), await res.text()).toBe(true);
  return (await res.json()).projectId;
}

/** A project template of the given codes, made by the project's host. */
export async function createProjectTemplate(request: APIRequestContext, projectId: string, name: string, codes: string[]): Promise<string> {
  const res = await request.post('/api/permissions/template/project', {
    data: { name, projectId, scope: 'project', permissions: codes.map((c) => ({ id: `p_${c}`, value: true })) },
  });
  expect(res.ok(), await res.text()).toBe(true);
  return (await res.json()).templateId;
}

function sqlite(sql: string): string {
  const dir = process.env.VANOKU_E2E_DATA_DIR;
  if (!dir) throw new Error('VANOKU_E2E_DATA_DIR is not set');
  return execFileSync('sqlite3', [path.join(dir, 'vanoku.db'), sql]).toString().trim();
}
const q = (v: string) => `'${v.replaceAll("'", "''")}'`;

/**
 * Invites a partner organisation into a project and adds one of its members with a project template.
 * The service has no invitation screen yet (the directory brings it), so the rows are written directly.
 */
export function joinAsPartner(projectId: string, partnerOrganisationId: string, email: string, templateId: string): void {
  const member = sqlite(
    `SELECT om.id FROM organisation_members om JOIN users u ON u.id = om.user_id WHERE om.organisation_id = ${q(partnerOrganisationId)} AND u.email = ${q(email)}`,
  );
  if (!member) throw new Error(`${email} is not a member of ${partnerOrganisationId}`);
  const now = new Date().toISOString();
  sqlite(
    `INSERT INTO project_organisations (id, project_id, organisation_id, date_joined) VALUES (${q(`po-${Date.now()}`)}, ${q(projectId)}, ${q(partnerOrganisationId)}, ${q(now)});` +
      `INSERT INTO project_members (id, project_id, user_id, organisation_user_id, role, project_permission_template_id, created_at) ` +
      `SELECT ${q(`pm-${Date.now()}`)}, ${q(projectId)}, u.id, ${q(member)}, 'member', ${q(templateId)}, ${q(now)} FROM users u WHERE u.email = ${q(email)};`,
  );
}
