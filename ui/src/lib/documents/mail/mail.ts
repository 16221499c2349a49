// Project mail: the records as the pages receive them, and the pure rules of the compose page
// (recipients, signatures, templates), the thread and the sizes shown.

export interface MailEntry {
  id: string;
  name: string;
  description: string | null;
  mailTypePrefix?: string;
  mailStatusStyle?: string;
  level?: 'organisation' | 'project';
  isActive?: boolean;
  customFields?: CustomField[];
}

export interface CustomField {
  id: string;
  name: string;
  fieldType: 'text' | 'number' | 'currency' | 'date';
  required: number;
}

export interface MailRecipient {
  type: 'to' | 'cc';
  email: string;
  name: string;
  organisation: string;
  organisationUserId: string | null;
  external: boolean;
  /** The e-mail to an outside recipient, as the service's delivery stands. */
  delivery?: MailDelivery | null;
}

export interface MailDelivery {
  /** kept: no mail server is configured, the service keeps the message. */
  status: 'kept' | 'queued' | 'retrying' | 'sent' | 'failed';
  attempts: number;
  error: string | null;
  sentAt: string | null;
}

/** What an outside recipient's e-mail line says; null when there is nothing to tell. */
export function deliveryText(d: MailDelivery | null | undefined): string | null {
  if (!d || d.status === 'kept') return null;
  if (d.status === 'queued') return 'E-mail waiting to be sent';
  if (d.status === 'sent') return 'E-mail sent';
  const attempts = `${d.attempts} attempt${d.attempts === 1 ? '' : 's'}`;
  if (d.status === 'retrying') return `E-mail not delivered yet, will retry (${attempts}): ${d.error ?? 'unknown error'}`;
  return `E-mail could not be delivered (${attempts}): ${d.error ?? 'unknown error'}`;
}

export interface MailAttachment {
  id?: string;
  attachmentType: string;
  name: string;
  size?: number | null;
  type?: string;
  key?: string;
  referenceId?: string;
}

export interface MailItem {
  id: string;
  mailNumber: string | null;
  subject: string;
  body: string;
  isDraft: number;
  mailType: { id: string; name: string };
  status: { id: string; name: string; mailStatusStyle: string } | null;
  response: { id: string; name: string } | null;
  responseDate: string | null;
  dateCreated: string;
  fromUser: { firstName: string | null; lastName: string | null; email: string } | null;
  fromName: string;
  fromEmail: string;
  fromOrganisation: string;
  inboundFromEmail: string | null;
  type: 'inbound' | 'outbound';
  parentId: string | null;
  recipients: MailRecipient[];
  attachments: MailAttachment[];
  customFieldValues: { id: string; name: string; fieldType: string; value: string }[];
}

export interface ThreadNode {
  id: string;
  mailNumber: string | null;
  subject: string;
  status: { name: string; mailStatusStyle: string } | null;
  fromUser: { firstName: string | null; lastName: string | null; email: string } | null;
  fromName: string;
  inboundFromEmail: string | null;
  mailType: { id: string; name: string };
  dateCreated: string;
  isDraft: number;
  children: ThreadNode[];
}

export interface ProjectPerson {
  organisationUserId: string;
  email: string;
  name: string;
  firstName: string;
  lastName: string;
}

export interface PeopleOfOrganisation {
  id: string;
  name: string;
  users: ProjectPerson[];
}

export interface MailGroup {
  id: string;
  name: string;
  members: { organisationUserId: string; user: { email: string } | null }[];
}

export interface ComposeForm {
  mailType: string;
  to: string[];
  cc: string[];
  response: string | null;
  responseDate: string | null;
  status: string | null;
  subject: string;
  body: string;
  attachments: MailAttachment[];
  customFields: Record<string, string>;
  parentId: string | null;
  editId: string | null;
}

export interface TextTemplate {
  id: string;
  name: string;
  content: string;
  mailTypeIds: string[] | null;
  scope: 'User' | 'Project' | 'Organisation';
}

export interface Signature {
  id: string;
  name: string;
  content: string;
  isDefaultNew: number;
  isDefaultReply: number;
  isDefaultForward: number;
}

export const SUBJECT_MAX = 200;
const ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** Whether the text is an e-mail address as the compose form accepts it. */
export function isValidAddress(text: string): boolean {
  return ADDRESS.test(text.trim());
}

/** A chosen recipient: a person of the project, or an outside address. */
export type Chosen = { kind: 'person'; person: ProjectPerson } | { kind: 'external'; email: string };

/**
 * The recipient strings of one line (To or Cc): the chosen people (`{email}|{organisationUserId}`, outside
 * people as the plain lower-cased address), then every member of every chosen group; duplicates removed
 * keeping the first, members without a user skipped.
 */
export function recipientStrings(chosen: Chosen[], groups: MailGroup[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const add = (text: string) => {
    if (seen.has(text)) return;
    seen.add(text);
    out.push(text);
  };
  for (const c of chosen) add(c.kind === 'person' ? `${c.person.email}|${c.person.organisationUserId}` : c.email.toLowerCase());
  for (const g of groups) for (const m of g.members) if (m.user?.email) add(`${m.user.email}|${m.organisationUserId}`);
  return out;
}

/** A prefilled recipient string turned back into a choice: by organisation user, else by address, else outside. */
export function chosenFrom(text: string, people: ProjectPerson[]): Chosen {
  const [email, orgUserId] = text.split('|');
  const byId = orgUserId ? people.find((p) => p.organisationUserId === orgUserId) : undefined;
  if (byId) return { kind: 'person', person: byId };
  const byEmail = people.find((p) => p.email.toLowerCase() === email.toLowerCase());
  if (byEmail) return { kind: 'person', person: byEmail };
  return { kind: 'external', email: email.toLowerCase() };
}

/** The offer for typed text: the project's people it matches, and an outside invitation when it is a new address. */
export function recipientOffer(typed: string, people: ProjectPerson[], chosen: Chosen[]): { people: ProjectPerson[]; invite: string | null } {
  const q = typed.trim().toLowerCase();
  const matches = q ? people.filter((p) => `${p.name} ${p.email}`.toLowerCase().includes(q)) : people;
  const isPerson = people.some((p) => p.email.toLowerCase() === q);
  const taken = chosen.some((c) => (c.kind === 'person' ? c.person.email.toLowerCase() : c.email) === q);
  return { people: matches, invite: isValidAddress(q) && !isPerson && !taken ? q : null };
}

const markerId = (signatureId: string) => signatureId.replaceAll('-', '');

/** The body with any signature block removed and the chosen one appended after an empty paragraph. */
export function withSignature(body: string, signature: Pick<Signature, 'id' | 'content'>): string {
  const id = markerId(signature.id);
  return `${withoutSignature(body)}<p></p><p class="mail-sig-start-${id}" hidden></p>${signature.content}<p class="mail-sig-end-${id}" hidden></p>`;
}

/** The body without its signature block (and the empty paragraph before it). */
export function withoutSignature(body: string): string {
  const block = /(<p><\/p>)?<p class="mail-sig-start-([A-Za-z0-9_]+)"[^>]*><\/p>[\s\S]*?<p class="mail-sig-end-\2"[^>]*><\/p>/g;
  return body.replace(block, '');
}

/** The templates offered for a type: those for every type or naming it (all when no type is chosen). */
export function templatesFor(templates: TextTemplate[], typeId: string): TextTemplate[] {
  if (!typeId) return templates;
  return templates.filter((t) => !t.mailTypeIds || t.mailTypeIds.length === 0 || t.mailTypeIds.includes(typeId));
}

/** "{n.nn}MB" from 1 MiB, else "{n}KB". */
export function attachmentSize(bytes: number | null | undefined): string {
  if (bytes == null) return '';
  if (bytes >= 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(2)}MB`;
  return `${Math.round(bytes / 1024)}KB`;
}

/** The sender's name: the person's name, else the address the mail came in from. */
export function senderName(m: Pick<MailItem, 'fromUser' | 'fromName' | 'inboundFromEmail' | 'fromEmail'>): string {
  const person = [m.fromUser?.firstName, m.fromUser?.lastName].filter(Boolean).join(' ');
  return person || m.fromName || m.inboundFromEmail || m.fromEmail;
}

export interface ThreadEntry {
  node: ThreadNode;
  depth: number;
  replyToName: string | null;
}

/** The thread flattened: each mail after the mail it answers, naming that mail's sender. */
export function flattenThread(roots: ThreadNode[]): ThreadEntry[] {
  const out: ThreadEntry[] = [];
  const walk = (node: ThreadNode, depth: number, parent: ThreadNode | null) => {
    const replyToName = parent
      ? [parent.fromUser?.firstName, parent.fromUser?.lastName].filter(Boolean).join(' ') || parent.fromUser?.email || parent.inboundFromEmail || parent.fromName
      : null;
    out.push({ node, depth, replyToName });
    for (const c of node.children) walk(c, depth + 1, node);
  };
  for (const r of roots) walk(r, 0, null);
  return out;
}

/** Whether the form holds anything that differs from its state when opened (body compared without tags). */
export function composeChanged(form: ComposeForm, opened: ComposeForm): boolean {
  const text = (html: string) => html.replace(/<[^>]*>/g, '').trim();
  return (
    form.mailType !== opened.mailType ||
    form.to.join() !== opened.to.join() ||
    form.cc.join() !== opened.cc.join() ||
    form.subject !== opened.subject ||
    form.responseDate !== opened.responseDate ||
    form.status !== opened.status ||
    text(form.body) !== text(opened.body) ||
    form.attachments.length !== opened.attachments.length
  );
}

export type SignatureContext = 'new' | 'reply' | 'forward';
export const SIGNATURE_CONTEXTS: { context: SignatureContext; flag: 'isDefaultNew' | 'isDefaultReply' | 'isDefaultForward'; label: string; name: string }[] = [
  { context: 'new', flag: 'isDefaultNew', label: 'Default for New Mail', name: 'New' },
  { context: 'reply', flag: 'isDefaultReply', label: 'Default for Replies', name: 'Reply' },
  { context: 'forward', flag: 'isDefaultForward', label: 'Default for Forwards', name: 'Forward' },
];

/** The signature that is the default of a context, if any. */
export function defaultSignature<S extends Signature>(signatures: S[], context: SignatureContext): S | null {
  const flag = SIGNATURE_CONTEXTS.find((c) => c.context === context)!.flag;
  return signatures.find((s) => s[flag] === 1) ?? null;
}

/**
 * What choosing a context's default does: re-saves the chosen signature with that context's flag set and
 * its other flags unchanged, or clears the context's default when none is chosen.
 */
export function defaultChange<S extends Signature>(
  signatures: S[],
  context: SignatureContext,
  chosenId: string,
): { kind: 'set'; signature: S } | { kind: 'clear' } | null {
  const flag = SIGNATURE_CONTEXTS.find((c) => c.context === context)!.flag;
  if (!chosenId) return defaultSignature(signatures, context) ? { kind: 'clear' } : null;
  const chosen = signatures.find((s) => s.id === chosenId);
  if (!chosen || chosen[flag] === 1) return null;
  return { kind: 'set', signature: { ...chosen, [flag]: 1 } };
}

/** How often the compose page's autosave looks at the form. */
export const AUTOSAVE_MS = 30_000;

/**
 * Whether an autosave tick keeps the form as a draft: it needs a type, a recipient and a subject, and
 * something changed since it was opened or last saved.
 */
export function autosaveDue(form: ComposeForm, lastSaved: ComposeForm): boolean {
  if (!form.mailType || form.to.length === 0 || !form.subject.trim()) return false;
  return composeChanged(form, lastSaved);
}

/** "{ddMMyy} {mail number or id} {subject} - {what}.zip", dated `today` (local time). */
export function zipName(mail: Pick<MailItem, 'id' | 'mailNumber' | 'subject'>, what: 'Attachments' | 'Documents', today = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0');
  const day = `${two(today.getDate())}${two(today.getMonth() + 1)}${two(today.getFullYear() % 100)}`;
  return `${day} ${mail.mailNumber || mail.id} ${mail.subject} - ${what}.zip`;
}

/** The kinds of a mail type's custom fields. */
export const FIELD_TYPE_LABELS: Record<CustomField['fieldType'], string> = { text: 'Text', number: 'Number', currency: 'Currency', date: 'Date' };

/** The badge styles a mail status may take. */
export const MAIL_STATUS_STYLES = {
  default: 'Default', secondary: 'Secondary', success: 'Success', warning: 'Warning', destructive: 'Destructive', outline: 'Outline',
} as const;

/** A prefix as it is typed: upper case letters and digits, at most `max` of them. */
export const typedMailPrefix = (text: string, max = 8) => text.toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, max);

/** The picture types a mail body may carry (the service stores no others). */
export const PICTURE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];
export const isPicture = (type: string) => PICTURE_TYPES.includes(type);

/** The modules a mail may refer to from the attachment picker (those whose records the service checks). */
export const MAIL_REFERENCE_SOURCES = ['local', 'documents', 'mail', 'meetings'] as const;

/**
 * A record chosen in the attachment picker as a mail attachment: `{type}-reference`, named
 * "{Type}: {name}" (the type with "-" as spaces, a project photo as "Photo", first letter capital),
 * with its size for documents.
 */
export function referenceAttachment(ref: { referenceType: string; referenceId: string; fileName: string; fileSize?: number | null }): MailAttachment {
  const type = ref.referenceType === 'project-photo' ? 'photo' : ref.referenceType.replaceAll('_', '-');
  const label = type.replaceAll('-', ' ');
  return {
    attachmentType: `${type}-reference`,
    name: `${label.charAt(0).toUpperCase()}${label.slice(1)}: ${ref.fileName}`,
    referenceId: ref.referenceId,
    ...(type === 'document' ? { size: ref.fileSize ?? null } : {}),
  };
}
