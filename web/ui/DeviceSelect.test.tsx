import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { DeviceSelect } from './DeviceSelect.tsx';

const devices = [
  { id: 'a', label: 'Desk mic' },
  { id: 'b', label: 'Headset' },
  { id: 'c', label: 'Cable <in>' },
];

/** The options as [value, text, selected]. */
function options(value: string | null, list = devices, placeholder?: string) {
  const html = renderToStaticMarkup(
    <DeviceSelect label="Microphone" devices={list} value={value} onChange={() => {}} placeholder={placeholder} />,
  );
  return [...html.matchAll(/<option value="([^"]*)"( selected="")?>([^<]*)<\/option>/g)].map(
    ([, optionValue, selected, text]) => [optionValue, text!.replace(/&lt;/g, '<').replace(/&gt;/g, '>'), Boolean(selected)],
  );
}

describe('the device picker', () => {
  it.each([
    ['no device chosen', null, [['', 'System default', true], ['a', 'Desk mic', false], ['b', 'Headset', false], ['c', 'Cable <in>', false]]],
    ['a listed device chosen', 'b', [['a', 'Desk mic', false], ['b', 'Headset', true], ['c', 'Cable <in>', false]]],
    ['a device that is not listed', 'gone', [['', 'System default', true], ['a', 'Desk mic', false], ['b', 'Headset', false], ['c', 'Cable <in>', false]]],
  ])('shows the placeholder only while the choice is not listed: %s', (_case, value, expected) => {
    expect(options(value)).toEqual(expected);
  });

  it('holds only its placeholder while the list is empty, even with a saved device', () => {
    expect(options('a', [], 'Pick the virtual cable...')).toEqual([['', 'Pick the virtual cable...', true]]);
  });
});
