// The product's mark: two heads, the lower one faded, and a sound arc, on the primary colour.
// The colours repeat the theme's --primary and --primary-text, since the mark is also drawn
// outside the page (the application's icons).

export function LogoMark({ size = 36 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" aria-hidden={true}>
      <rect width="32" height="32" rx="8" fill="#5b8cff" />
      <circle cx="13" cy="11" r="4.5" fill="#0b1020" />
      <circle cx="13" cy="22" r="4.5" fill="#0b1020" opacity="0.35" />
      <path
        d="M20.5 6.5a6.5 6.5 0 0 1 0 9"
        fill="none"
        stroke="#0b1020"
        strokeWidth="2.4"
        strokeLinecap="round"
      />
    </svg>
  );
}
