/** The window's in-app address: path plus query (the host's start page is the app's root). */
export function currentAddress(): string {
  const path = location.pathname === '/index.html' ? '/' : location.pathname;
  return path + location.search;
}
