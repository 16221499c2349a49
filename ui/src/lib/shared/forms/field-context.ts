// What a `Field` tells the control inside it: the ids of its hint and error, and whether it is in error.
import { getContext, setContext } from 'svelte';

export interface FieldState {
  readonly describedBy: string | undefined;
  readonly invalid: boolean;
}

const KEY = Symbol('field');

export function setFieldState(state: FieldState): void {
  setContext(KEY, state);
}

/** The state of the enclosing `Field`, if any. */
export function fieldState(): FieldState | undefined {
  return getContext<FieldState | undefined>(KEY);
}

/** The look of text inputs, text areas and selects; red-bordered when in error. */
export function controlClass(invalid: boolean): string {
  return `rounded-md border bg-transparent px-3 py-2 text-sm ${invalid ? 'border-red-500' : 'border-neutral-300 dark:border-neutral-600'}`;
}

/** On a container: its disabled controls read as text (a record that can no longer be changed). */
export const READ_AS_TEXT =
  '[&_:is(input,select,textarea):disabled]:cursor-default [&_:is(input,select,textarea):disabled]:border-transparent [&_:is(input,select,textarea):disabled]:px-0 [&_:is(input,select,textarea):disabled]:text-neutral-800 dark:[&_:is(input,select,textarea):disabled]:text-neutral-200';
