// The microphone level bar. About 47 GateReports arrive a second; each is written straight onto
// the bar element, so the meter never redraws the screen around it. A report that would leave
// the bar as it is (a quiet microphone's empty bar, report after report) touches nothing.
import { memo, useEffect, useRef } from 'react';
import type { Conversation } from '../conversation/conversation.ts';

/** The bar's width in percent: empty at -60 dBFS and below, full at 0 dBFS, linear in dB. */
export function meterWidth(level: number): number {
  return Math.max(0, Math.min(100, ((level + 60) / 60) * 100));
}

export const LevelMeter = memo(function LevelMeter({
  convo,
}: {
  convo: Pick<Conversation, 'onMeter'>;
}) {
  const bar = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // What this listener last wrote, and onto which element.
    const last = { element: null as HTMLDivElement | null, width: '', open: false };
    return convo.onMeter((report) => {
      const element = bar.current;
      if (!element) return;
      const width = `${meterWidth(report.level)}%`;
      const known = last.element === element;
      if (!known || width !== last.width) element.style.width = width;
      if (!known || report.open !== last.open) element.classList.toggle('is-open', report.open);
      last.element = element;
      last.width = width;
      last.open = report.open;
    });
  }, [convo]);
  return (
    <div className="meter" aria-hidden="true">
      <div ref={bar} className="meter-bar" />
    </div>
  );
});
