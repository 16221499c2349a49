import { test, expect, request as requestContext } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { PASSWORD } from '../browser/auth-accounts';
import { newProjectAccount, signInInWindow, useDesktop } from '../support/desktop';
import { testHostBinary, waitFor } from '../support/webdriver';

// A meeting in the desktop window: a comment with a file goes up through the host, and the calendar
// file is saved through the save dialog where the user chose.
const savedIn = (root: string) => path.join(root, 'Calendar', 'SC-1.ics');
const desk = useDesktop({
  service: true,
  prepare: (home) => {
    fs.mkdirSync(path.dirname(savedIn(home.root)));
    home.env.VANOKU_TEST_SAVE_ANSWER = savedIn(home.root);
  },
});

test('a comment with a file is added in the window and the calendar file is saved through the save dialog', async () => {
  const { email, organisationId: org, projectId: project } = await newProjectAccount(desk.service);
  // The meeting type, its agenda and a meeting with one item, set up through the service.
  const api = await requestContext.newContext({ baseURL: desk.service.origin });
  expect((await api.post('/api/auth/login', { data: { email, password: PASSWORD } })).ok()).toBe(true);
  const type = await api.post(`/api/organisation/${org}/tools/meetings/meeting-types`, {
    data: { name: 'Site Coordination', prefix: 'SC', description: null },
  });
  expect(type.ok(), await type.text()).toBe(true);
  const typeId = (await type.json()).data.id as string;
  const template = await api.post(`/api/organisation/${org}/tools/meetings/${typeId}/template`, {
    data: { name: 'Site Coordination', sections: [{ id: 's1', name: 'Safety', parentId: null, sortOrder: '1' }] },
  });
  expect(template.ok(), await template.text()).toBe(true);
  const base = `/api/meetings/${org}/${project}`;
  const created = await api.post(base, {
    data: {
      meetingTypeId: typeId, title: 'Weekly coordination', meetingDate: '2026-03-16', startTime: '09:00', endTime: '10:30',
      location: 'Site office, Gate 2', overview: '', isRecurring: false, recurrenceFrequency: null, attendees: [],
    },
  });
  expect(created.ok(), await created.text()).toBe(true);
  const meetingId = (await created.json()).data.id as string;
  const pageData = async () => (await (await api.get(`${base}/${meetingId}/page-data`)).json()) as Record<string, any>;
  const sectionId = (await pageData()).sections[0].id as string;
  const item = await api.post(`${base}/${meetingId}/items`, {
    data: { sectionId, description: 'Confirm crane base design', responsibility: 'Engineer', priority: null, sortOrder: '1' },
  });
  expect(item.ok(), await item.text()).toBe(true);

  const session = await desk.driver.launch([], testHostBinary);
  await session.waitForFirstRoute();
  await signInInWindow(session, email, `/${org}/${project}/meetings/${meetingId}`);
  await waitFor('the meeting item', async () => (await session.execute<number>("return document.querySelectorAll('[data-testid=meeting-item]').length")) === 1);

  const file = Buffer.from('pad footing 4 m x 4 m\n');
  await session.execute(
    `const input = document.querySelector('input[aria-label="Comment files"]');
     const files = new DataTransfer();
     files.items.add(new File([atob(arguments[0])], 'crane-base.txt', { type: 'text/plain' }));
     input.files = files.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    file.toString('base64'),
  );
  await session.type('input[placeholder="Add a comment..."]', 'Engineer to confirm bearing');
  await session.click("//button[normalize-space()='Send']");
  await waitFor('the comment with its file', async () =>
    (await session.execute<string>("return [...document.querySelectorAll('[data-testid=item-comment]')].map((c) => c.innerText).join('|')")).includes('crane-base.txt'),
  );
  // Stored at the service with the text and the file's bytes.
  const [comment] = (await pageData()).items[0].comments;
  expect(comment.content).toBe('Engineer to confirm bearing');
  const stored = await api.get(`/api/files/storage/${comment.attachments[0].fileKey.split('/').map(encodeURIComponent).join('/')}`);
  expect(Buffer.from(await stored.body()).equals(file)).toBe(true);
  await api.dispose();

  await session.click("//button[normalize-space()='Download ICS']");
  const saved = savedIn(desk.home.root);
  await waitFor('the saved calendar file', () => fs.existsSync(saved) && fs.statSync(saved).size > 0);
  const calendar = fs.readFileSync(saved, 'utf8');
  expect(calendar.startsWith('BEGIN:VCALENDAR\r\n')).toBe(true);
  expect(calendar).toContain('SUMMARY:SC-1 Weekly coordination\r\n');
  expect(calendar).toContain('LOCATION:Site office\\, Gate 2');
  await session.end();
});
