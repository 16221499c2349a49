import { expect, test, type Page } from '@playwright/test';
import { createOrganisation, createProject, namedUser, uniqueName } from './context-helpers';

// A program built on the program screen: tasks typed into the table, linked by their predecessor text,
// the critical path and the dates following each change, undo and redo, a refused link text, and the
// saved program reloaded unchanged and read-only until edit mode is entered again.

const row = (page: Page, n: number) => page.locator(`[data-task-row="${n}"]`);
const cell = (page: Page, n: number, column: string) => row(page, n).locator(`[data-column="${column}"]`);
const editor = (page: Page) => page.locator('[data-cell-editor]');
const taskName = (page: Page, n: number) => row(page, n).locator('[data-task-name]');

async function addTask(page: Page, name: string, duration: string) {
  await page.getByRole('button', { name: 'Add Task' }).click();
  await expect(editor(page)).toBeFocused();
  await editor(page).fill(name);
  await editor(page).press('Tab');
  await expect(editor(page)).toHaveAttribute('aria-label', 'Duration');
  await editor(page).fill(duration);
  await editor(page).press('Enter');
  await expect(editor(page)).toHaveCount(0);
}

async function setPredecessors(page: Page, n: number, text: string) {
  await cell(page, n, 'predecessors').dblclick();
  await editor(page).fill(text);
  await editor(page).press('Enter');
}

async function expectTask(page: Page, n: number, name: string, start: RegExp, finish: RegExp, critical: boolean) {
  await expect(taskName(page, n)).toHaveText(name);
  await expect(cell(page, n, 'start')).toHaveText(start);
  await expect(cell(page, n, 'finish')).toHaveText(finish);
  await expect(row(page, n)).toHaveAttribute('data-critical', String(critical));
}

test('add tasks and links, see the critical path and dates move, undo and redo, save and reload unchanged', async ({ page }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'prog');
  const org = await createOrganisation(page.request, uniqueName('Program Co'));
  const project = await createProject(page.request, org, uniqueName('Tower'));
  // 2 March 2026 is a Monday.
  const created = await page.request.post(`/api/project/${org}/${project}/program`, { data: { name: 'Main works', projectStartDate: '2026-03-02' } });
  expect(created.ok(), await created.text()).toBe(true);
  const { programId } = await created.json();

  await page.goto(`/${org}/${project}/program/${programId}?edit=1`);
  await expect(page.getByRole('heading', { name: 'Main works' })).toBeVisible();
  await addTask(page, 'Excavate', '3');
  await addTask(page, 'Pour slab', '2');
  await addTask(page, 'Landscaping', '1');

  // Unlinked, all start on the project start. A late start on the working day after the early start is
  // still no float: the 2-day task is critical beside the 3-day one, the 1-day task is not.
  await expectTask(page, 1, 'Excavate', /2 Mar 2026/, /4 Mar 2026/, true);
  await expectTask(page, 2, 'Pour slab', /2 Mar 2026/, /3 Mar 2026/, true);
  await expectTask(page, 3, 'Landscaping', /2 Mar 2026/, /2 Mar 2026/, false);

  await setPredecessors(page, 2, '1');
  await expectTask(page, 2, 'Pour slab', /5 Mar 2026/, /6 Mar 2026/, true);
  await setPredecessors(page, 3, '2FS+2d');
  await expect(cell(page, 3, 'predecessors')).toHaveText('2FS+2d');
  // Friday's finish, then two working days after the Monday: Wednesday.
  await expectTask(page, 3, 'Landscaping', /11 Mar 2026/, /11 Mar 2026/, true);

  // A link text that does not read changes nothing.
  await setPredecessors(page, 1, '3XX');
  await expect(page.getByText('Invalid dependency type: "XX"')).toBeVisible();
  await editor(page).press('Escape');
  await expect(cell(page, 1, 'predecessors')).toHaveText('');
  // Closing a loop is refused.
  await setPredecessors(page, 1, '3');
  await expect(page.getByText('Circular dependency refused: 3')).toBeVisible();
  await expect(cell(page, 1, 'predecessors')).toHaveText('');

  await page.getByRole('button', { name: 'Undo' }).click();
  await expect(cell(page, 3, 'predecessors')).toHaveText('');
  await expectTask(page, 3, 'Landscaping', /2 Mar 2026/, /2 Mar 2026/, false);
  await page.getByRole('button', { name: 'Redo' }).click();
  await expectTask(page, 3, 'Landscaping', /11 Mar 2026/, /11 Mar 2026/, true);
  // The keyboard walks the same history.
  await page.getByRole('heading', { name: 'Main works' }).click();
  await page.keyboard.press('Control+z');
  await expect(cell(page, 3, 'predecessors')).toHaveText('');
  await page.keyboard.press('Control+y');
  await expect(cell(page, 3, 'predecessors')).toHaveText('2FS+2d');

  await page.keyboard.press('Control+s');
  await expect(page.getByText('Program saved')).toBeVisible();
  await expect(page.getByTestId('program-status')).not.toContainText('unsaved changes');

  await page.goto(`/${org}/${project}/program/${programId}`);
  await expect(page.getByRole('button', { name: 'Enter edit mode' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Save', exact: true })).toHaveCount(0);
  await expectTask(page, 1, 'Excavate', /2 Mar 2026/, /4 Mar 2026/, true);
  await expectTask(page, 2, 'Pour slab', /5 Mar 2026/, /6 Mar 2026/, true);
  await expectTask(page, 3, 'Landscaping', /11 Mar 2026/, /11 Mar 2026/, true);
  await expect(cell(page, 2, 'predecessors')).toHaveText('1');
  await expect(cell(page, 3, 'predecessors')).toHaveText('2FS+2d');
  await expect(cell(page, 1, 'duration')).toHaveText('3d');

  // Read-only: a double click opens no editor.
  await cell(page, 1, 'name').dblclick();
  await expect(editor(page)).toHaveCount(0);
});

test('leaving edit mode with unsaved changes asks first; discarding restores the saved program', async ({ page }) => {
  await namedUser(page.request, 'Casey', 'Builder', 'prog');
  const org = await createOrganisation(page.request, uniqueName('Program Co'));
  const project = await createProject(page.request, org, uniqueName('Tower'));
  const created = await page.request.post(`/api/project/${org}/${project}/program`, { data: { name: 'Fit-out', projectStartDate: '2026-03-02' } });
  expect(created.ok(), await created.text()).toBe(true);
  const { programId } = await created.json();

  await page.goto(`/${org}/${project}/program/${programId}`);
  await page.getByRole('button', { name: 'Enter edit mode' }).click();
  await addTask(page, 'Partitions', '4');
  await addTask(page, 'Ceilings', '2');
  await row(page, 2).click();
  await page.getByRole('button', { name: 'Indent' }).click();
  await expect(taskName(page, 1)).toHaveText('Partitions');
  await expect(taskName(page, 2)).toHaveText('Ceilings');
  await expect(cell(page, 1, 'duration')).toHaveText('');
  // The summary rolls up its child: the same dates, and no duration of its own to edit.
  await expectTask(page, 1, 'Partitions', /2 Mar 2026/, /3 Mar 2026/, false);

  await page.getByRole('button', { name: 'Exit edit mode' }).click();
  const dialog = page.getByRole('dialog', { name: 'Exit edit mode' });
  await expect(dialog).toContainText('You have unsaved changes. Discard and exit edit mode?');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(row(page, 2)).toBeVisible();
  await page.getByRole('button', { name: 'Exit edit mode' }).click();
  await dialog.getByRole('button', { name: 'Discard' }).click();
  await expect(row(page, 1)).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Enter edit mode' })).toBeVisible();
});
