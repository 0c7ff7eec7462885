import { describe, expect, it } from 'vitest';
import { avatarFromMetadata } from './people.ts';

describe('avatarFromMetadata', () => {
  it.each<[string, string | undefined, string | null]>([
    ['reads the picture address', '{"avatarUrl":"https://x/a.jpg","other":1}', 'https://x/a.jpg'],
    ['null for no metadata', undefined, null],
    ['null for empty metadata', '', null],
    ['null without the key', '{"name":"x"}', null],
    ['null for a null address', '{"avatarUrl":null}', null],
    ['null for an address that is not text', '{"avatarUrl":42}', null],
    ['null for text that is not JSON', '{"avatarUrl":', null],
    ['null for a JSON value that is not an object', '"https://x/a.jpg"', null],
    ['null for JSON null', 'null', null],
  ])('%s', (_case, metadata, expected) => {
    expect(avatarFromMetadata(metadata)).toBe(expected);
  });
});
