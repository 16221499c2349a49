/**
 * How a searchable list matches what is typed: every word typed appears somewhere in the entry's text
 * (case ignored). Returns a score for the list: 1 to keep the entry, 0 to drop it. Letters are not
 * matched scattered, so "Berlin" finds Berlin and not Dublin or Brisbane.
 */
export function matchEveryWord(text: string, search: string): number {
  const haystack = text.toLowerCase();
  const words = search.toLowerCase().split(/\s+/).filter(Boolean);
  return words.every((w) => haystack.includes(w)) ? 1 : 0;
}
