export { default as Field } from './Field.svelte';
export { default as Input } from './Input.svelte';
export { default as Textarea } from './Textarea.svelte';
export { default as Select } from './Select.svelte';
export { default as UnsavedChangesGuard } from './UnsavedChangesGuard.svelte';
export { firstFieldErrors, noErrors, type FieldErrors } from './field-errors';
export { sendChange, sendForm, type FormOutcome } from '../send-change';
export { plural } from '../plural';
export { labelOptions } from './options';
