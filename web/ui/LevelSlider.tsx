// A "Level" row: a range slider in steps of 0.05 and the level as a whole percentage. It hands
// every movement on while it is dragged, not only when it is let go.
export interface LevelSliderProps {
  value: number;
  max: number;
  onChange(level: number): void;
}

/** The level as shown beside its slider: 1.5 reads "150%". */
function levelPercent(level: number): string {
  return `${Math.round(level * 100)}%`;
}

export function LevelSlider({ value, max, onChange }: LevelSliderProps) {
  return (
    <label className="slider">
      <span className="small muted">Level</span>
      <input
        type="range"
        min={0}
        max={max}
        step={0.05}
        value={value}
        onChange={(event) => onChange(Number(event.target.value))}
      />
      <span className="small slider-value">{levelPercent(value)}</span>
    </label>
  );
}
