import { expect, type APIRequestContext } from '@playwright/test';

// What the inspections tests set up through the service: replies checked, a template of every answer type.

export async function ok(res: Awaited<ReturnType<APIRequestContext['post']>>) {
  expect(res.ok(), await res.text()).toBe(true);
  return res.json();
}

/** An organisation template of every answer type, switched on for the project. */
export async function prePourTemplate(request: APIRequestContext, org: string, project: string): Promise<string> {
  const category = (await ok(await request.post(`/api/inspections/${org}/categories`, { data: { name: 'Quality', colour: '#3b82f6' } }))).data.id;
  const template = (await ok(await request.post(`/api/inspections/${org}/templates`, {
    data: { name: 'Pre-pour', categoryId: category, sections: [
      { name: 'Formwork', items: [{ label: 'Formwork clean', type: 'pass_fail' }, { label: 'Edge height (mm)', type: 'number' }] },
      { name: 'Pour', items: [{ label: 'Pour date', type: 'date' }, { label: 'Concrete grade', type: 'select', options: ['N32', 'N40'] },
        { label: 'Remarks', type: 'text', isRequired: false }] },
    ] },
  }))).data.id;
  await ok(await request.post(`/api/inspections/${org}/${project}/categories/activate`, { data: { categoryId: category, isActive: true } }));
  return template;
}

