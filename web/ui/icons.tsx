// The five line icons: one 24 × 24 drawing each, stroked in the text colour around them. Icons
// always stand beside a text or inside a labelled element, so they are hidden from assistive
// technology.
import type { SVGProps } from 'react';

export interface IconProps {
  /** Width and height in CSS pixels. */
  size?: number;
}

/** The attributes every line icon shares. */
export function iconProps(size = 18): SVGProps<SVGSVGElement> {
  return {
    width: size,
    height: size,
    viewBox: '0 0 24 24',
    fill: 'none',
    stroke: 'currentColor',
    strokeWidth: 2,
    strokeLinecap: 'round',
    strokeLinejoin: 'round',
    'aria-hidden': true,
  };
}

export function MicIcon({ size }: IconProps) {
  return (
    <svg {...iconProps(size)}>
      <rect x="9" y="3" width="6" height="11" rx="3" />
      <path d="M5 11a7 7 0 0 0 14 0M12 18v3" />
    </svg>
  );
}

export function MicOffIcon({ size }: IconProps) {
  return (
    <svg {...iconProps(size)}>
      <path d="M9 9v2a3 3 0 0 0 5.1 2.1M15 9.3V6a3 3 0 0 0-5.7-1.3" />
      <path d="M5 11a7 7 0 0 0 11.5 5.4M19 11a7 7 0 0 1-.6 2.8M12 18v3M3 3l18 18" />
    </svg>
  );
}

export function HeadphonesIcon({ size }: IconProps) {
  return (
    <svg {...iconProps(size)}>
      <path d="M4 14v-2a8 8 0 0 1 16 0v2" />
      <rect x="3" y="14" width="4" height="6" rx="1.5" />
      <rect x="17" y="14" width="4" height="6" rx="1.5" />
    </svg>
  );
}

export function ChevronUpIcon({ size }: IconProps) {
  return (
    <svg {...iconProps(size)}>
      <path d="M6 15l6-6 6 6" />
    </svg>
  );
}

export function ChevronDownIcon({ size }: IconProps) {
  return (
    <svg {...iconProps(size)}>
      <path d="M6 9l6 6 6-6" />
    </svg>
  );
}
