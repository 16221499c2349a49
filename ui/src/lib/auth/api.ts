// Every address of the sign-in, sign-up, verification, password and linked-account forms, and the calls
// they make (each answers the reply envelope; a reply that is not JSON reads as a failure).
import type { Provider } from './previews';
import { postJson } from './session';

/** What the security page loads. */
export const SECURITY_PAGE = '/api/settings/account/security';

export const logIn = (body: { email: string; password: string; returnTo?: string | null }) => postJson('/api/auth/login', body);
export const signUp = (body: { email: string; password: string; returnTo?: string | null }) => postJson('/api/auth/signup', body);
export const verifyEmail = (email: string, token: string) => postJson('/api/auth/verify-email', { email, token });
export const sendCode = (email: string) => postJson('/api/auth/send-otp', { email });
export const askPasswordReset = (email: string) => postJson('/api/auth/reset-password', { email });
export const resetPassword = (token: string, password: string, confirmPassword: string) =>
  postJson('/api/auth/reset-password/confirm', { token, password, confirmPassword });
/** Sends the code that confirms a password change. */
export const startPasswordChange = () => postJson('/api/auth/change-password');
export const changePassword = (password: string, otp: string) => postJson('/api/auth/change-password/verify', { password, otp });
export const unlinkProvider = (provider: Provider) => postJson(`/api/auth/${provider}/unlink`);
