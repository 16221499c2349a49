// Field errors as forms show them: one message per field, the first one the service or a rule gives.

export type FieldErrors = Partial<Record<string, string>>;

/** The first message of each member of a reply's `form.errors`; null when the reply names none. */
export function firstFieldErrors(reply: unknown): FieldErrors | null {
  const errors = (reply as { form?: { errors?: Record<string, unknown> } } | null)?.form?.errors;
  if (!errors || typeof errors !== 'object') return null;
  const out: FieldErrors = {};
  for (const [field, messages] of Object.entries(errors)) {
    const first = Array.isArray(messages) ? messages[0] : messages;
    if (typeof first === 'string' && first) out[field] = first;
  }
  return Object.keys(out).length ? out : null;
}

/** True when no field has an error. */
export function noErrors(errors: FieldErrors): boolean {
  return Object.values(errors).every((e) => !e);
}
