/** A Map-backed stand-in for the page's localStorage, for tests that run in Node. */
export class MemoryStorage {
  readonly items = new Map<string, string>();
  /** Every call of getItem, by key, in order. */
  readonly reads: string[] = [];

  getItem(key: string): string | null {
    this.reads.push(key);
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
}
