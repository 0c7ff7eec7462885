export function Root() {
  return <main className="screen screen-center muted">Loading...</main>;
}
