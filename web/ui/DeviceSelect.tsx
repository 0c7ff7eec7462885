// A drop-down of audio devices. While the chosen device is not listed (none chosen, unplugged,
// or the list has not arrived) a placeholder stands first and selected.
import type { Device } from '../conversation/devices.ts';

export interface DeviceSelectProps {
  label: string;
  devices: readonly Device[];
  /** The chosen device id; null for none. */
  value: string | null;
  /** Called with the id of the device the user picked; never with the empty value. */
  onChange(deviceId: string): void;
  placeholder?: string;
}

export function DeviceSelect({
  label,
  devices,
  value,
  onChange,
  placeholder = 'System default',
}: DeviceSelectProps) {
  const listed = value !== null && devices.some((device) => device.id === value);
  return (
    <select
      aria-label={label}
      value={listed ? value : ''}
      onChange={(event) => onChange(event.target.value)}
    >
      {!listed && <option value="">{placeholder}</option>}
      {devices.map((device) => (
        <option key={device.id} value={device.id}>
          {device.label}
        </option>
      ))}
    </select>
  );
}
