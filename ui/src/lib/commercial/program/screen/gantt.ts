// Draws the Gantt chart on a canvas: the timescale tiers, non-working shading, grid lines, the today
// line, task bars (summary bars, milestones, the critical path in red) and the dependency arrows. Only
// the rows and days inside the viewport are drawn, so a program of any length scrolls at the same cost.
import { dayDate, dayIndex, type CalendarModel } from '../engine/calendar';
import type { TaskResult } from '../engine/types';
import type { ProgramDependency, ProgramTask } from './types';

export const ROW_HEIGHT = 30;
export const HEADER_HEIGHT = 44;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export interface GanttView {
  /** Day index at the chart's x = 0. */
  originDay: number;
  dayWidth: number;
  scrollLeft: number;
  scrollTop: number;
  width: number;
  height: number;
  today: string;
  gridStyle: 'solid' | 'dashed' | 'dotted';
}

export interface GanttRows {
  rows: ProgramTask[];
  results: Record<string, TaskResult>;
  /** Row number (from 1) of each shown task. */
  rowIndex: ReadonlyMap<string, number>;
  isSummary: (id: string) => boolean;
  /** The links touching a task. */
  linksOf: (id: string) => readonly ProgramDependency[];
  calendar: CalendarModel;
}

/** The bottom tier's unit for a zoom level. */
export function bottomTier(dayWidth: number): 'Days' | 'Weeks' | 'Months' {
  return dayWidth >= 14 ? 'Days' : dayWidth >= 3 ? 'Weeks' : 'Months';
}

function dashes(ctx: CanvasRenderingContext2D, style: GanttView['gridStyle']) {
  ctx.setLineDash(style === 'dashed' ? [4, 3] : style === 'dotted' ? [1, 2] : []);
}

export function drawGantt(ctx: CanvasRenderingContext2D, view: GanttView, data: GanttRows): void {
  const { dayWidth, scrollLeft, scrollTop, width, height } = view;
  const x = (day: number) => (day - view.originDay) * dayWidth - scrollLeft;
  const firstDay = view.originDay + Math.floor(scrollLeft / dayWidth) - 1;
  const lastDay = view.originDay + Math.ceil((scrollLeft + width) / dayWidth) + 1;
  ctx.clearRect(0, 0, width, height);
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, width, height);

  // Non-working days shaded (when wide enough to see).
  if (dayWidth >= 3) {
    ctx.fillStyle = '#f1f5f9';
    for (let d = firstDay; d <= lastDay; d++) if (!data.calendar.isWorking(d)) ctx.fillRect(x(d), HEADER_HEIGHT, dayWidth, height - HEADER_HEIGHT);
  }

  // Grid lines of the bottom tier, then the row lines.
  const tier = bottomTier(dayWidth);
  ctx.strokeStyle = '#e2e8f0';
  ctx.lineWidth = 1;
  dashes(ctx, view.gridStyle);
  ctx.beginPath();
  for (let d = firstDay; d <= lastDay; d++) {
    const date = dayDate(d);
    const line = tier === 'Days' || (tier === 'Weeks' && (((d + 4) % 7) + 7) % 7 === 1) || (tier === 'Months' && date.endsWith('-01'));
    if (line) {
      ctx.moveTo(Math.round(x(d)) + 0.5, HEADER_HEIGHT);
      ctx.lineTo(Math.round(x(d)) + 0.5, height);
    }
  }
  const firstRow = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT));
  const lastRow = Math.min(data.rows.length - 1, Math.ceil((scrollTop + height - HEADER_HEIGHT) / ROW_HEIGHT));
  for (let r = firstRow; r <= lastRow + 1; r++) {
    const y = Math.round(HEADER_HEIGHT + r * ROW_HEIGHT - scrollTop) + 0.5;
    ctx.moveTo(0, y);
    ctx.lineTo(width, y);
  }
  ctx.stroke();
  ctx.setLineDash([]);

  // Today.
  const today = dayIndex(view.today);
  if (today >= firstDay && today <= lastDay) {
    ctx.strokeStyle = '#ef4444';
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(x(today) + dayWidth / 2, HEADER_HEIGHT);
    ctx.lineTo(x(today) + dayWidth / 2, height);
    ctx.stroke();
    ctx.lineWidth = 1;
  }

  // Bars.
  const rowOf = new Map<string, number>();
  for (let r = firstRow; r <= lastRow; r++) rowOf.set(data.rows[r].id, r);
  const barSpan = (t: ProgramTask) => {
    const res = data.results[t.id];
    const start = res?.earlyStart ?? t.startDate;
    const finish = res?.earlyFinish ?? t.finishDate ?? start;
    if (!start || !finish) return null;
    const s = dayIndex(start);
    const f = dayIndex(finish);
    return { s, f, fraction: res?.finishDayFraction ?? 1 };
  };
  ctx.font = '11px system-ui, sans-serif';
  for (let r = firstRow; r <= lastRow; r++) {
    const t = data.rows[r];
    const span = barSpan(t);
    if (!span) continue;
    const top = HEADER_HEIGHT + r * ROW_HEIGHT - scrollTop;
    const res = data.results[t.id];
    const left = x(span.s);
    if (data.isSummary(t.id)) {
      const right = x(span.f + 1);
      ctx.fillStyle = '#334155';
      ctx.fillRect(left, top + 10, right - left, 6);
      ctx.beginPath();
      ctx.moveTo(left, top + 10);
      ctx.lineTo(left + 6, top + 10);
      ctx.lineTo(left, top + 22);
      ctx.moveTo(right, top + 10);
      ctx.lineTo(right - 6, top + 10);
      ctx.lineTo(right, top + 22);
      ctx.fill();
      continue;
    }
    if (!(t.duration > 0)) {
      const cx = left + dayWidth / 2;
      ctx.fillStyle = res?.isCritical ? '#dc2626' : '#0f172a';
      ctx.beginPath();
      ctx.moveTo(cx, top + 7);
      ctx.lineTo(cx + 8, top + 15);
      ctx.lineTo(cx, top + 23);
      ctx.lineTo(cx - 8, top + 15);
      ctx.closePath();
      ctx.fill();
      continue;
    }
    const right = x(span.f) + dayWidth * Math.max(0.1, span.fraction);
    ctx.fillStyle = res?.isCritical ? '#dc2626' : t.schedulingMode === 'manual' ? '#0d9488' : '#3b82f6';
    ctx.fillRect(left, top + 8, Math.max(2, right - left), 14);
    if (t.completionPercent > 0) {
      ctx.fillStyle = 'rgba(15, 23, 42, 0.45)';
      ctx.fillRect(left, top + 13, Math.max(1, ((right - left) * Math.min(100, t.completionPercent)) / 100), 4);
    }
    if (res?.constraintConflict) {
      ctx.fillStyle = '#f59e0b';
      ctx.fillRect(left - 4, top + 8, 3, 14);
    }
  }

  // Dependency arrows touching a visible row (each drawn once).
  ctx.strokeStyle = '#64748b';
  ctx.fillStyle = '#64748b';
  const drawn = new Set<ProgramDependency>();
  const visibleLinks: ProgramDependency[] = [];
  for (const id of rowOf.keys()) {
    for (const d of data.linksOf(id)) {
      if (drawn.has(d)) continue;
      drawn.add(d);
      visibleLinks.push(d);
    }
  }
  for (const d of visibleLinks) {
    const fromRow = data.rowIndex.get(d.fromTaskId);
    const toRow = data.rowIndex.get(d.toTaskId);
    if (fromRow === undefined || toRow === undefined) continue;
    const fr = fromRow - 1;
    const tr = toRow - 1;
    const from = barSpan(data.rows[fr]);
    const to = barSpan(data.rows[tr]);
    if (!from || !to) continue;
    const fromEnd = d.type === 'fs' || d.type === 'ff';
    const toEnd = d.type === 'ff' || d.type === 'sf';
    const x1 = fromEnd ? x(from.f) + dayWidth * from.fraction : x(from.s);
    const x2 = toEnd ? x(to.f) + dayWidth * to.fraction : x(to.s);
    const y1 = HEADER_HEIGHT + fr * ROW_HEIGHT - scrollTop + ROW_HEIGHT / 2;
    const y2 = HEADER_HEIGHT + tr * ROW_HEIGHT - scrollTop + ROW_HEIGHT / 2;
    const bend = fromEnd ? x1 + 6 : x1 - 6;
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(bend, y1);
    ctx.lineTo(bend, y2);
    ctx.lineTo(x2, y2);
    ctx.stroke();
    const dir = x2 >= bend ? 1 : -1;
    ctx.beginPath();
    ctx.moveTo(x2, y2);
    ctx.lineTo(x2 - 5 * dir, y2 - 4);
    ctx.lineTo(x2 - 5 * dir, y2 + 4);
    ctx.closePath();
    ctx.fill();
  }

  // The timescale: months on top, days or weeks below.
  ctx.fillStyle = '#f8fafc';
  ctx.fillRect(0, 0, width, HEADER_HEIGHT);
  ctx.strokeStyle = '#cbd5e1';
  ctx.fillStyle = '#334155';
  ctx.beginPath();
  ctx.moveTo(0, HEADER_HEIGHT / 2 + 0.5);
  ctx.lineTo(width, HEADER_HEIGHT / 2 + 0.5);
  ctx.moveTo(0, HEADER_HEIGHT - 0.5);
  ctx.lineTo(width, HEADER_HEIGHT - 0.5);
  for (let d = firstDay; d <= lastDay; d++) {
    const date = dayDate(d);
    const px = Math.round(x(d)) + 0.5;
    if (date.endsWith('-01') || d === firstDay) {
      const label = tier === 'Months' ? date.slice(0, 4) : `${MONTHS[Number(date.slice(5, 7)) - 1]} ${date.slice(0, 4)}`;
      if (tier !== 'Months' || date.slice(5) === '01-01' || d === firstDay) {
        ctx.moveTo(px, 0);
        ctx.lineTo(px, HEADER_HEIGHT / 2);
        ctx.fillText(label, Math.max(px, 0) + 4, 15);
      }
    }
    const wd = (((d + 4) % 7) + 7) % 7;
    const bottom = tier === 'Days' ? String(Number(date.slice(8))) : tier === 'Weeks' && wd === 1 ? String(Number(date.slice(8))) : tier === 'Months' && date.endsWith('-01') ? MONTHS[Number(date.slice(5, 7)) - 1] : null;
    if (bottom !== null) {
      ctx.moveTo(px, HEADER_HEIGHT / 2);
      ctx.lineTo(px, HEADER_HEIGHT);
      ctx.fillText(bottom, px + 3, HEADER_HEIGHT - 7);
    }
  }
  ctx.stroke();
}
