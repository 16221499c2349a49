// The meeting sign-in address that the QR code on a meeting page encodes: a signed-in person of the
// project records their own attendance there. Signed-out visitors sign in first and come back.
import { error, redirect } from '@sveltejs/kit';
import { apiFetch } from '$lib/api/client';
import { CONNECTION_MESSAGE, statusMessage } from '$lib/api/native-data';
import type { MeetingStatus, AttendanceStatus } from './meetings';

export interface MeetingScan {
  meeting: { id: string; displayNumber: string; title: string; meetingDate: string; startTime: string | null; endTime: string | null; location: string | null; status: MeetingStatus };
  project: { id: string; name: string };
  organisationId: string;
  attendanceStatus: AttendanceStatus | null;
  canSignIn: boolean;
  /** Whether the person may open the meeting's own page. */
  canViewMeeting: boolean;
}

export type SignInPageData = { scan: MeetingScan; refused?: undefined } | { scan?: undefined; refused: string };

export const signInPath = (meetingId: string) => `/api/meetings/sign-in/${encodeURIComponent(meetingId)}`;

/** The meeting as the scanning person may see it, or the reason they cannot sign in to it. */
export async function loadSignIn(meetingId: string, pagePath: string): Promise<SignInPageData> {
  let res: Response;
  try {
    res = await apiFetch(signInPath(meetingId), { headers: { Accept: 'application/json' } });
  } catch (cause) {
    console.error('[Meeting sign-in] Network error', cause);
    error(503, CONNECTION_MESSAGE);
  }
  if (res.status === 401) redirect(302, `/auth?returnTo=${encodeURIComponent(pagePath)}`);
  const reply = (await res.json().catch(() => ({}))) as Record<string, unknown>;
  if (res.status === 403) return { refused: String(reply.error || reply.message || statusMessage(403)) };
  if (!res.ok || reply.success !== true) error(res.status === 200 ? 500 : res.status, statusMessage(res.status));
  return { scan: reply as unknown as MeetingScan };
}
