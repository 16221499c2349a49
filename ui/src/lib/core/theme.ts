/** The colour theme the user chose, kept in local storage under `theme` (absent means `system`). */
export type Theme = 'light' | 'dark' | 'system';

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function storedTheme(): Theme {
  let value: string | null = null;
  try {
    value = localStorage.getItem('theme');
  } catch {
    /* storage unavailable: follow the system */
  }
  return value === 'light' || value === 'dark' ? value : 'system';
}

export function isDarkTheme(theme: Theme, systemPrefersDark: boolean): boolean {
  return theme === 'dark' || (theme === 'system' && systemPrefersDark);
}

/** Returns whether the page is dark. Puts the `dark` class and `data-theme` on the document element (the page shell does the same before the first paint). */
export function applyTheme(theme: Theme = storedTheme()): boolean {
  const root = document.documentElement;
  const dark = isDarkTheme(theme, matchMedia(DARK_QUERY).matches);
  root.classList.toggle('dark', dark);
  root.setAttribute('data-theme', theme);
  return dark;
}

/** Keeps the user's choice and applies it at once. */
export function chooseTheme(theme: Theme): void {
  try {
    localStorage.setItem('theme', theme);
  } catch {
    /* storage unavailable: the theme applies for this page only */
  }
  applyTheme(theme);
}

/** Applies the stored theme and follows the system colour scheme while `system` is stored; returns the stop function. */
export function followTheme(onApply: (dark: boolean) => void = () => {}): () => void {
  onApply(applyTheme());
  const query = matchMedia(DARK_QUERY);
  const onChange = () => {
    if (storedTheme() === 'system') onApply(applyTheme('system'));
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}
