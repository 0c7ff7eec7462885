// The microphone level bar. About 47 GateReports arrive a second; each is written straight onto
// the bar element, so the meter never redraws the screen around it.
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
  useEffect(
    () =>
      convo.onMeter((report) => {
        const element = bar.current;
        if (!element) return;
        element.style.width = `${meterWidth(report.level)}%`;
        element.classList.toggle('is-open', report.open);
      }),
    [convo],
  );
  return (
    <div className="meter" aria-hidden="true">
      <div ref={bar} className="meter-bar" />
    </div>
  );
});
