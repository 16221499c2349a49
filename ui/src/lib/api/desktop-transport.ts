// Temporary: the desktop host's HTTP transport is delivered with the host's native services and replaces
// this file. Until then requests on the desktop fail plainly instead of pretending to succeed.
export async function desktopFetch(url: string, init: RequestInit): Promise<Response> {
  void url;
  void init;
  throw new Error('desktop transport unavailable');
}
