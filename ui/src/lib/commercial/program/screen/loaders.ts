// The load function of the program screen; the route file only hands it over.
import { fetchNativeData } from '$lib/api/native-data';
import { programScreenPath } from './api';
import type { ProgramPageData } from './types';

type Params = Partial<Record<string, string>>;

export const programScreenLoad = ({ params }: { params: Params }) =>
  fetchNativeData<ProgramPageData & Record<string, unknown>>(programScreenPath(params.organisationId!, params.projectId!, params.programId!));
