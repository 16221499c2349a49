// The country data package ships without types; places.ts reads it through its own interface.
declare module 'iso-3166-2';
