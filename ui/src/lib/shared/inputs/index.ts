export { default as ImageCropper } from './ImageCropper.svelte';
export { default as PhoneField } from './PhoneField.svelte';
export { default as CountryPicker } from './CountryPicker.svelte';
export { default as StatePicker } from './StatePicker.svelte';
export { default as DateInput } from './DateInput.svelte';
export { COUNTRIES, findCountry, findSubdivision, subdivisionsOf, type Country, type Subdivision } from './countries';
export { freshPictureUrl, pictureFile, type PictureKind } from './crop';
export { DISCIPLINES, DISCIPLINE_GROUPS, disciplineLabel, type Discipline } from './disciplines';
export { checkPhone, type PhoneCheck } from './phone';
