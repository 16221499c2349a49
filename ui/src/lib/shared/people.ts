// The people of a project as pickers offer them: grouped by organisation, and the distribution groups
// that add several at once. Any module that addresses people (meetings, mail, transmittals) uses these.

export interface Person {
  orgUserId: string;
  userId: string;
  name: string;
  firstName: string | null;
  lastName: string | null;
  jobTitle: string | null;
}

export interface OrganisationPeople {
  organisationId: string;
  organisationName: string;
  users: Person[];
}

/** A distribution group as a picker needs it: its name and its members' organisation-user ids. */
export interface PeopleGroup {
  id: string;
  name: string;
  description?: string | null;
  members: { id: string; organisationUserId: string }[];
}
