/**
 * A Map-backed stand-in for the page's localStorage, for tests that run in Node. `failing` makes
 * every access throw as a denied or full storage does.
 */
export class MemoryStorage {
  readonly items = new Map<string, string>();
  /** Every call of getItem, by key, in order. */
  readonly reads: string[] = [];
  failing = false;

  getItem(key: string): string | null {
    if (this.failing) throw new DOMException('denied', 'SecurityError');
    this.reads.push(key);
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.failing) throw new DOMException('full', 'QuotaExceededError');
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    if (this.failing) throw new DOMException('denied', 'SecurityError');
    this.items.delete(key);
  }
}
