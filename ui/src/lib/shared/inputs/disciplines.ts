/** What an organisation does: 63 fixed entries in eight groups. */
export interface Discipline {
  value: string;
  label: string;
  group: string;
}

const GROUPS: [string, string[]][] = [
  ['Architecture & Design', ['Architect', 'Interior Designer', 'Landscape Architect', 'Urban Planner']],
  [
    'Engineering',
    [
      'Structural Engineer',
      'Civil Engineer',
      'Geotechnical Engineer',
      'Mechanical Engineer',
      'Electrical Engineer',
      'Hydraulic Engineer',
      'Fire Engineer',
      'Facade Engineer',
      'Acoustic Engineer',
      'Traffic Engineer',
      'Environmental Engineer',
    ],
  ],
  ['Construction & Management', ['Construction Manager', 'Project Manager', 'Principal Contractor', 'Head Contractor', 'Subcontractor']],
  ['Cost & Commercial', ['Quantity Surveyor', 'Cost Consultant', 'Estimator']],
  [
    'Specialist Consultants',
    ['Building Surveyor', 'Land Surveyor', 'Heritage Consultant', 'Sustainability Consultant', 'BCA Consultant', 'Access Consultant'],
  ],
  ['Client & Development', ['Developer', 'Owner', 'Client Representative']],
  [
    'Trades',
    [
      'Plumber',
      'Electrician',
      'Carpenter',
      'Concretor',
      'Roofer',
      'Tiler',
      'Painter',
      'Plasterer',
      'Glazier',
      'Bricklayer',
      'Steel Fixer',
      'Formworker',
      'Scaffolder',
      'Crane Operator',
      'Demolition Contractor',
      'Excavation Contractor',
      'Flooring Contractor',
      'Waterproofer',
      'Renderer',
      'Cabinet Maker',
      'Joiner',
      'Locksmith',
      'HVAC Technician',
      'Fire Protection Contractor',
      'Security Systems Contractor',
      'Lift/Elevator Contractor',
      'Pool Builder',
      'Landscaper',
      'Fencer',
      'Paver',
    ],
  ],
  ['Other', ['Other']],
];

/** The stored text of a label: lower case, words joined by underscores; the lift trade is `lift_contractor`. */
function valueOf(label: string): string {
  if (label === 'Lift/Elevator Contractor') return 'lift_contractor';
  return label.toLowerCase().split(/\s+/).join('_');
}

export const DISCIPLINE_GROUPS: readonly string[] = GROUPS.map(([group]) => group);

export const DISCIPLINES: readonly Discipline[] = GROUPS.flatMap(([group, labels]) =>
  labels.map((label) => ({ value: valueOf(label), label, group })),
);

const LABELS = new Map(DISCIPLINES.map((d) => [d.value, d.label]));

/** The label of a stored value; an unknown value is shown as it stands, an empty one as empty text. */
export function disciplineLabel(value: string | null | undefined): string {
  if (!value) return '';
  return LABELS.get(value) ?? value;
}
