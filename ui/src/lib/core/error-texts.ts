export interface ErrorTexts {
  heading: string;
  text: string;
}

const BY_STATUS: Record<number, ErrorTexts> = {
  404: { heading: 'Page Not Found', text: "The page you're looking for doesn't exist." },
  403: { heading: 'Access Denied', text: "You don't have permission to access this resource." },
  410: { heading: 'Link Expired', text: 'This link has expired and is no longer accessible.' },
  500: { heading: 'Server Error', text: 'Something went wrong. Please try again later.' },
  503: { heading: 'Connection Error', text: 'Unable to connect to the server. Please check your internet connection.' },
};

const OTHER: ErrorTexts = {
  heading: 'Something went wrong',
  text: 'Please try again or contact support if the problem persists.',
};

export function errorTexts(status: number): ErrorTexts {
  return BY_STATUS[status] ?? OTHER;
}
