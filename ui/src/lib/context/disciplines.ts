// What an organisation does: the fixed discipline catalogue, grouped.

const GROUPS: [string, string[]][] = [
  ['Architecture & Design', ['Architect', 'Interior Designer', 'Landscape Architect', 'Urban Planner']],
  ['Engineering', ['Structural Engineer', 'Civil Engineer', 'Geotechnical Engineer', 'Mechanical Engineer', 'Electrical Engineer', 'Hydraulic Engineer', 'Fire Engineer', 'Facade Engineer', 'Acoustic Engineer', 'Traffic Engineer', 'Environmental Engineer']],
  ['Construction & Management', ['Construction Manager', 'Project Manager', 'Principal Contractor', 'Head Contractor', 'Subcontractor']],
  ['Cost & Commercial', ['Quantity Surveyor', 'Cost Consultant', 'Estimator']],
  ['Specialist Consultants', ['Building Surveyor', 'Land Surveyor', 'Heritage Consultant', 'Sustainability Consultant', 'BCA Consultant', 'Access Consultant']],
  ['Client & Development', ['Developer', 'Owner', 'Client Representative']],
  ['Trades', ['Plumber', 'Electrician', 'Carpenter', 'Concretor', 'Roofer', 'Tiler', 'Painter', 'Plasterer', 'Glazier', 'Bricklayer', 'Steel Fixer', 'Formworker', 'Scaffolder', 'Crane Operator', 'Demolition Contractor', 'Excavation Contractor', 'Flooring Contractor', 'Waterproofer', 'Renderer', 'Cabinet Maker', 'Joiner', 'Locksmith', 'HVAC Technician', 'Fire Protection Contractor', 'Security Systems Contractor', 'Lift/Elevator Contractor', 'Pool Builder', 'Landscaper', 'Fencer', 'Paver']],
  ['Other', ['Other']],
];

export interface Discipline {
  value: string;
  label: string;
  group: string;
}

const valueOf = (label: string) => (label === 'Lift/Elevator Contractor' ? 'lift_contractor' : label.toLowerCase().split(/\s+/).join('_'));

export const DISCIPLINES: Discipline[] = GROUPS.flatMap(([group, labels]) => labels.map((label) => ({ value: valueOf(label), label, group })));
export const DISCIPLINE_GROUPS = GROUPS.map(([group]) => group);

export function disciplineLabel(value: string | null | undefined): string {
  if (!value) return '';
  return DISCIPLINES.find((d) => d.value === value)?.label ?? value;
}
