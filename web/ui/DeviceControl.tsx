// One audio device's control in the footer: its title, its device picker and its level slider,
// and below them whatever the device adds (the microphone's meter).
import type { ReactNode } from 'react';
import type { Device } from '../conversation/devices.ts';
import { DeviceSelect } from './DeviceSelect.tsx';
import { LevelSlider } from './LevelSlider.tsx';

export interface DeviceControlProps {
  icon: ReactNode;
  /** The title, also the picker's accessible label. */
  title: string;
  devices: readonly Device[];
  /** The chosen device id; null for the system default. */
  deviceId: string | null;
  onDevice(deviceId: string): void;
  level: number;
  maxLevel: number;
  onLevel(level: number): void;
  children?: ReactNode;
}

export function DeviceControl(props: DeviceControlProps) {
  return (
    <div className="control">
      <div className="control-title">
        {props.icon}
        <span>{props.title}</span>
      </div>
      <DeviceSelect
        label={props.title}
        devices={props.devices}
        value={props.deviceId}
        onChange={props.onDevice}
      />
      <LevelSlider value={props.level} max={props.maxLevel} onChange={props.onLevel} />
      {props.children}
    </div>
  );
}
