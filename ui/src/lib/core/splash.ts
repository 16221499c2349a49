const FADE_MS = 200;

/** Fades out the desktop splash of the page shell and removes it. */
export function hideSplash(): void {
  clearTimeout(window.__vanokuSplashFallback);
  const splash = document.getElementById('vanoku-splash');
  if (!splash || splash.classList.contains('vanoku-splash-hiding')) return;
  splash.classList.add('vanoku-splash-hiding');
  setTimeout(() => splash.remove(), FADE_MS);
}
