import { describe, expect, it } from 'vitest';
import { startRoute } from './start-route';

const org = { id: 'o1', name: 'Builders' };

describe('the start address', () => {
  it.each([
    ['no session', null, null, '/dashboard'],
    ['a user with an organisation', { id: 'u', organisationId: 'o1', onboarding: 1 }, [org], '/dashboard'],
    ['a user with an organisation who skipped onboarding', { id: 'u', organisationId: 'o1', onboarding: 0 }, [org], '/dashboard'],
    ['a new user without an organisation', { id: 'u', organisationId: null, onboarding: 0 }, [], '/onboarding'],
    ['a user without an organisation who finished onboarding', { id: 'u', organisationId: null, onboarding: 1 }, [], '/dashboard'],
  ])('%s goes to %s', (_, user, organisations, route) => {
    expect(startRoute({ user, header: organisations ? { organisations, projects: [] } : null })).toBe(route);
  });
});
