import { loadSignIn } from '$lib/documents/meetings/sign-in';
import type { PageLoad } from './$types';

export const load: PageLoad = ({ params, url }) => loadSignIn(params.meetingId, url.pathname);
