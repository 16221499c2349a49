// One upload batch: the items being sent, their register entries and working fields, and the register's
// answers for their numbers.
import { failureText } from '$lib/api/send';
import { newId } from '$lib/shared/id';
import { toast } from '$lib/shared/toast';
import { createEntry, documentDetails, findByNumber, processDocument, removeStoredFile, saveEntry, storeDocumentFile, updateCatalogueFields, type NumberMatch, type ProcessReply } from './api';
import { autoSelection, fillExtracted, learnPatterns, sameFields, type Catalogue, type EditableFields, type LearnedPatterns, type UploadStatus } from './register';
import { isPdfName } from './split';

export interface UploadItem {
  id: string;
  file: File;
  name: string;
  size: number;
  documentId: string | null;
  registerId: string | null;
  progress: number;
  uploadStatus: UploadStatus;
  error: string | null;
  fields: EditableFields;
  saved: EditableFields;
}

export function isUnsaved(item: UploadItem): boolean {
  return item.documentId !== null && !sameFields(item.fields, item.saved);
}

function fromDetails(d: Awaited<ReturnType<typeof documentDetails>> & object): EditableFields {
  return {
    documentNumber: d.documentNumber,
    title: d.title,
    typeId: d.typeId ?? '',
    revision: d.revision,
    revisionDate: d.revisionDate ? d.revisionDate.slice(0, 10) : '',
    statusId: d.statusId ?? '',
    disciplineId: d.disciplineId ?? '',
    authorOrganisationId: d.authorOrganisationId,
    notes: d.notes,
  };
}

export class UploadBatch {
  items = $state<UploadItem[]>([]);
  selected = $state<string[]>([]);
  current = $state<string | null>(null);
  /** The register's answer for each number looked up (null: no such document). */
  known = $state(new Map<string, NumberMatch | null>());
  #asking = new Set<string>();
  #controllers = new Map<string, AbortController>();
  /** The AI processing under way, to cancel it. */
  #processing = $state<AbortController | null>(null);
  #firstProcessed = false;

  constructor(
    readonly organisationId: string,
    readonly projectId: string,
  ) {}

  get currentItem(): UploadItem | undefined {
    return this.items.find((i) => i.id === this.current);
  }

  /** Sends every file at once; each gets its temporary register entry when stored. `prefill` fills the working fields. */
  add(files: File[], prefill?: Partial<EditableFields>): Promise<void>[] {
    const added = files.map((file) => {
      const id = newId();
      const blank: EditableFields = { documentNumber: `DOC-${id}`, title: file.name, typeId: '', revision: '1', revisionDate: '', statusId: '', disciplineId: '', authorOrganisationId: '', notes: '' };
      return { id, file, name: file.name, size: file.size, documentId: null, registerId: null, progress: 0, uploadStatus: 'uploading' as const, error: null, fields: blank, saved: { ...blank } };
    });
    this.items.push(...added);
    if (added.length) this.current = added[added.length - 1].id;
    return added.map((a) => this.#send(a.id, prefill));
  }

  #item(id: string): UploadItem | undefined {
    return this.items.find((i) => i.id === id);
  }

  async #send(id: string, prefill?: Partial<EditableFields>): Promise<void> {
    const controller = new AbortController();
    this.#controllers.set(id, controller);
    const item = this.#item(id)!;
    try {
      const stored = await storeDocumentFile(item.file, id, this, (p) => {
        const it = this.#item(id);
        if (it) it.progress = p.percent;
      }, controller.signal);
      const sent = await createEntry({ documentId: stored.documentId, documentNumber: `DOC-${id}`, title: item.name, revision: '1', discipline: 'General', organisationId: this.organisationId });
      if (!sent.ok) throw new Error(failureText(sent, 'Failed to register the upload'));
      const details = await documentDetails(stored.documentId);
      const it = this.#item(id);
      if (!it) return;
      it.documentId = stored.documentId;
      it.registerId = ((sent.reply.data as { registerId?: string }) ?? {}).registerId ?? null;
      it.progress = 100;
      it.uploadStatus = 'uploaded';
      if (details) {
        it.saved = fromDetails(details);
        it.fields = { ...it.saved, ...prefill };
      }
      toast.success(`Successfully uploaded ${it.name}`);
    } catch (e) {
      if (controller.signal.aborted) return;
      const it = this.#item(id);
      if (!it) return;
      it.uploadStatus = 'error';
      it.error = e instanceof Error ? e.message : 'Upload failed';
      toast.error(it.error);
    } finally {
      this.#controllers.delete(id);
    }
  }

  /** Aborts every running send and drops those items. */
  cancelUploads(): void {
    for (const c of this.#controllers.values()) c.abort();
    this.#controllers.clear();
    this.items = this.items.filter((i) => i.uploadStatus !== 'uploading');
    this.selected = this.selected.filter((s) => this.items.some((i) => i.id === s));
    toast.info('Cancelled ongoing uploads');
  }

  async save(item: UploadItem): Promise<boolean> {
    if (!item.documentId) return false;
    const sent = await saveEntry(item.documentId, item.fields);
    if (!sent.ok || (sent.reply as { type?: string }).type !== 'success') {
      toast.error(failureText(sent, 'Failed to update document'));
      return false;
    }
    item.saved = { ...item.fields };
    item.uploadStatus = 'success';
    return true;
  }

  /** Saves the selected items that need it, all at once. */
  async saveSelected(): Promise<void> {
    const due = this.items.filter((i) => this.selected.includes(i.id) && i.documentId && (i.uploadStatus === 'uploaded' || i.uploadStatus === 'check' || isUnsaved(i)));
    if (!due.length) return void toast.info('No documents need saving');
    const outcomes = await Promise.all(due.map((i) => this.save(i)));
    const ok = outcomes.filter(Boolean).length;
    if (ok) toast.success(`Saved ${ok} document${ok === 1 ? '' : 's'} as ready`);
    if (ok < due.length) toast.error(`Failed to save ${due.length - ok} document${due.length - ok === 1 ? '' : 's'}`);
  }

  /** Removes the selected items: the stored file, with its record and entry. */
  async removeSelected(): Promise<void> {
    if (!this.selected.length) return void toast.error('Please select documents to delete');
    for (const id of [...this.selected]) {
      const item = this.#item(id);
      if (!item) continue;
      try {
        this.#controllers.get(id)?.abort();
        if (item.documentId) await removeStoredFile(item.id, item.name);
        this.items = this.items.filter((i) => i.id !== id);
        this.selected = this.selected.filter((s) => s !== id);
        toast.success('File deleted successfully');
      } catch (e) {
        toast.error(`Failed to delete ${item.name}: ${e instanceof Error ? e.message : 'unknown error'}`);
      }
    }
  }

  /** Deletes every stored file of the batch; failures are only logged. */
  async discard(): Promise<void> {
    for (const c of this.#controllers.values()) c.abort();
    const stored = this.items.filter((i) => i.documentId);
    this.items = [];
    this.selected = [];
    await Promise.all(stored.map((i) => removeStoredFile(i.id, i.name).catch((e) => console.error('[upload] discard failed', i.name, e))));
  }

  /** Looks up the numbers of at least two characters not known yet and not being asked. */
  async checkNumbers(numbers: string[]): Promise<void> {
    const ask = [...new Set(numbers.map((n) => n.trim()))].filter((n) => n.length >= 2 && !this.known.has(n) && !this.#asking.has(n));
    if (!ask.length) return;
    ask.forEach((n) => this.#asking.add(n));
    try {
      const results = await findByNumber(this.projectId, ask);
      if (!results) return;
      const next = new Map(this.known);
      for (const n of ask) next.set(n, results[n] ?? null);
      this.known = next;
    } finally {
      ask.forEach((n) => this.#asking.delete(n));
    }
  }

  /** Forgets the answers for numbers that have just been registered. */
  forget(numbers: string[]): void {
    const next = new Map(this.known);
    for (const n of numbers) next.delete(n.trim());
    this.known = next;
  }

  get processing(): boolean {
    return this.#processing !== null;
  }

  /**
   * "AI Complete": reads the selected PDFs' title blocks. The first goes alone and teaches the batch its
   * patterns; the rest follow with at most four requests at once.
   */
  async aiComplete(catalogue: Pick<Catalogue, 'documentTypes' | 'documentStatuses' | 'documentDisciplines'>): Promise<void> {
    const chosen = this.items.filter((i) => this.selected.includes(i.id));
    if (!chosen.length) return void toast.error('Please select at least one document to process');
    const pdfs = chosen.filter((i) => i.documentId && isPdfName(i.name) && i.uploadStatus !== 'uploading' && i.uploadStatus !== 'processing');
    if (!pdfs.length) return void toast.error('Please select at least one PDF document to process');
    const controller = new AbortController();
    this.#processing = controller;
    this.#firstProcessed = false;
    try {
      const [first, ...rest] = pdfs;
      if (rest.length) toast.info('Learning patterns from first document...');
      const result = await this.#processOne(first, null, controller.signal, catalogue);
      this.#firstProcessed = true;
      if (controller.signal.aborted) return;
      let patterns: LearnedPatterns | null = null;
      if (rest.length) {
        const learned = result ? learnPatterns(result.data as unknown as Record<string, unknown>) : null;
        if (learned) {
          patterns = learned.patterns;
          toast.info(`Learned patterns: ${learned.learned.join(', ')}`);
        }
        toast.info(`Processing ${rest.length} remaining documents${patterns ? ' with learned patterns' : ''}...`);
        const queue = [...rest];
        const worker = async () => {
          for (let next = queue.shift(); next && !controller.signal.aborted; next = queue.shift())
            await this.#processOne(next, patterns, controller.signal, catalogue);
        };
        await Promise.all(Array.from({ length: Math.min(4, rest.length) }, worker));
        if (controller.signal.aborted) return;
        const done = pdfs.filter((i) => this.#item(i.id)?.uploadStatus === 'check').length;
        if (done === pdfs.length) toast.success(`All ${pdfs.length} documents processed successfully`);
        else if (done > 0) toast.warning(`Processed ${done} of ${pdfs.length} documents`);
      }
    } finally {
      if (this.#processing === controller) this.#processing = null;
    }
  }

  /** Stops the AI processing under way; the items being read go back to Uploaded. */
  cancelProcessing(): void {
    const controller = this.#processing;
    if (!controller) return;
    toast.info('Cancelling AI processing...');
    controller.abort();
    this.#processing = null;
    if (this.#firstProcessed) toast.info('AI processing cancelled');
  }

  async #processOne(
    item: UploadItem,
    patterns: LearnedPatterns | null,
    signal: AbortSignal,
    catalogue: Pick<Catalogue, 'documentTypes' | 'documentStatuses' | 'documentDisciplines'>,
  ): Promise<ProcessReply | null> {
    const it = this.#item(item.id);
    if (!it?.documentId) return null;
    it.uploadStatus = 'processing';
    try {
      const result = await processDocument(it.documentId, patterns, signal);
      const now = this.#item(item.id);
      if (!now) return result;
      const { data } = result;
      now.error = null;
      if (result.matchedExisting) {
        now.fields = fillExtracted(now.fields, now.saved, data, { typeId: data.typeId ?? '', statusId: data.statusId ?? '', disciplineId: data.disciplineId ?? '' });
        now.uploadStatus = 'check';
        toast.success(`Matched existing document ${result.matchedDocumentNumber} (Rev ${result.matchedRevision ?? '?'})`, 'Discipline, Type, and Status inherited from previous revision');
        return result;
      }
      now.fields = fillExtracted(now.fields, now.saved, data);
      now.uploadStatus = 'check';
      toast.success(`Successfully processed ${now.name}`);
      // Catalogue choices the user has not made are chosen and kept at once.
      const wanted = autoSelection(data, catalogue);
      const open = Object.fromEntries(Object.entries(wanted).filter(([k]) => now.fields[k as keyof EditableFields] === now.saved[k as keyof EditableFields]));
      if (Object.keys(open).length) {
        const sent = await updateCatalogueFields(now.documentId!, open);
        if (sent.ok) {
          Object.assign(now.fields, open);
          Object.assign(now.saved, open);
          toast.success(`Auto-selected Type, Status, and Discipline for ${now.name}`, 'Please review and save the changes');
        }
      }
      return result;
    } catch (e) {
      const now = this.#item(item.id);
      if (!now) return null;
      if (signal.aborted) {
        now.uploadStatus = 'uploaded';
        return null;
      }
      now.uploadStatus = 'error';
      now.error = `Failed to process ${now.name}`;
      toast.error(now.error, e instanceof Error ? e.message : undefined);
      return null;
    }
  }
}
