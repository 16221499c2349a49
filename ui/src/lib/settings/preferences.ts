// The preferences page's data as the service gives it: each form with the stored values or their defaults.

export interface CommunicationForm {
  transactionalEmails: boolean;
  securityEmails: boolean;
  marketingEmails: boolean;
  newsletterEmails: boolean;
  productUpdates: boolean;
}

export interface PreferencesData {
  languageForm: { language: string };
  timezoneForm: { timezone: string };
  communicationForm: CommunicationForm;
}
