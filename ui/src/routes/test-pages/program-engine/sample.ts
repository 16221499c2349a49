// A generated program the same every time: streams of work (one summary task per 50 leaf tasks) linked
// inside each stream and across to the next, with every link kind, lags from -2 to +5 days, milestones,
// half days and three calendars with exceptions.
import type { EngineCalendar, EngineCalendarException, EngineDependency, EngineTask, LinkType, ScheduleInput } from '$lib/commercial/program/engine/types';

export function sampleProgram(leafCount = 10_000, linkCount = 20_000): ScheduleInput {
  let seed = 12345;
  const random = () => {
    // mulberry32
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];

  const calendars: EngineCalendar[] = [
    { id: 'cal-5', workingPattern: { workingDays: [1, 2, 3, 4, 5], hoursPerDay: 8 } },
    { id: 'cal-6', workingPattern: { workingDays: [1, 2, 3, 4, 5, 6], hoursPerDay: 8, dayOverrides: { '6': { hoursPerDay: 4 } } } },
    { id: 'cal-7', workingPattern: { workingDays: [0, 1, 2, 3, 4, 5, 6], hoursPerDay: 10 } },
  ];
  const exceptions: EngineCalendarException[] = [];
  const base = Date.UTC(2026, 0, 1);
  const iso = (offset: number) => new Date(base + offset * 86_400_000).toISOString().slice(0, 10);
  for (const c of calendars) {
    for (let k = 0; k < 40; k++) {
      const start = Math.floor(random() * 1500);
      exceptions.push({ calendarId: c.id, startDate: iso(start), endDate: iso(start + Math.floor(random() * 5)), isNonWorking: random() < 0.8 });
    }
  }

  const STREAMS = 20;
  const perStream = Math.ceil(leafCount / STREAMS);
  const tasks: EngineTask[] = [];
  const leaves: number[][] = [];
  let parent: string | null = null;
  let made = 0;
  for (let s = 0; s < STREAMS; s++) {
    leaves.push([]);
    for (let k = 0; k < perStream && made < leafCount; k++, made++) {
      if (k % 50 === 0) {
        parent = `s${s}-g${k / 50}`;
        tasks.push({ id: parent, parentId: null, duration: 1, startDate: null, finishDate: null, schedulingMode: 'auto', constraintType: 'asap', constraintDate: null, calendarId: null });
      }
      const roll = random();
      const constraintType = random() < 0.03 ? pick(['snet', 'fnet', 'alap', 'snlt', 'fnlt'] as const) : 'asap';
      leaves[s].push(tasks.length);
      tasks.push({
        id: `t${s}-${k}`,
        parentId: parent,
        duration: roll < 0.05 ? 0 : roll < 0.2 ? Math.floor(random() * 8) + 0.5 : Math.floor(random() * 10) + 1,
        startDate: null,
        finishDate: null,
        schedulingMode: random() < 0.02 ? 'manual' : 'auto',
        constraintType,
        // Deadlines (no later than) fall after the program's end, so they bind the late dates without making it infeasible.
        constraintDate: constraintType === 'snlt' || constraintType === 'fnlt' ? iso(2000 + Math.floor(random() * 300)) : iso(Math.floor(random() * 900)),
        calendarId: random() < 0.2 ? null : pick(calendars).id,
      });
    }
  }
  for (const t of tasks) {
    if (t.schedulingMode !== 'manual') continue;
    // Pinned late in the program, so that nothing before them is pushed past them.
    const start = 1100 + Math.floor(random() * 200);
    t.startDate = iso(start);
    t.finishDate = iso(start + Math.floor(random() * 10));
  }

  // Links always run from an earlier leaf to a later one, so the program has no loops.
  const dependencies: EngineDependency[] = [];
  const types: LinkType[] = ['fs', 'fs', 'fs', 'fs', 'fs', 'fs', 'ss', 'ff', 'sf'];
  const seen = new Set<string>();
  for (let attempt = 0; dependencies.length < linkCount && attempt < linkCount * 20; attempt++) {
    const s = Math.floor(random() * STREAMS);
    const stream = leaves[s];
    if (stream.length < 2) continue;
    const k = Math.floor(random() * (stream.length - 1));
    const cross = random() < 0.1 && s + 1 < STREAMS;
    const target = cross ? leaves[s + 1] : stream;
    const j = cross ? Math.min(target.length - 1, k + Math.floor(random() * 10)) : Math.min(stream.length - 1, k + 1 + Math.floor(random() * 6));
    const from = tasks[stream[k]].id;
    const to = tasks[target[j]].id;
    if (from === to || seen.has(`${from}>${to}`)) continue;
    seen.add(`${from}>${to}`);
    dependencies.push({ id: `d${dependencies.length}`, fromTaskId: from, toTaskId: to, type: pick(types), lagDays: random() < 0.7 ? 0 : Math.floor(random() * 8) - 2 });
  }
  return { tasks, dependencies, calendars, exceptions, projectStartDate: '2026-01-05', defaultCalendarId: 'cal-5', criticalPathThreshold: 0 };
}
