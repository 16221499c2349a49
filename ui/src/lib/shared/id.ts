import { nanoid } from 'nanoid';

/** A 21-character identifier over the URL-safe alphabet from a cryptographic random source. */
export function newId(): string {
  return nanoid();
}
