// The load functions of the program list, the program tools and the cashflow pages; the route files
// only hand them over.
import { fetchNativeData } from '$lib/api/native-data';
import { pageAddresses } from './api';
import type { CalendarException, ProgramListData, ProjectCalendar } from './program';

type Params = Partial<Record<string, string>>;

export const programListLoad = ({ params, url }: { params: Params; url: URL }) =>
  fetchNativeData<ProgramListData & Record<string, unknown>>(pageAddresses.list(params.organisationId!, params.projectId!, url.searchParams.get('folder')));

export const programToolsLoad = ({ params }: { params: Params }) =>
  fetchNativeData<{ calendars: ProjectCalendar[]; calendarExceptions: CalendarException[]; canManage: boolean }>(
    pageAddresses.tools(params.organisationId!, params.projectId!),
  );
