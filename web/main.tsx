import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './ui/style.css';
import { Root } from './ui/Root.tsx';
import { GATE_WORKLET_URL } from './gate/workletUrl.ts';

// Scaffolding: keeps the worklet in the build until the audio engine loads it by this path.
(globalThis as Record<string, unknown>).tolvanyWorklet = GATE_WORKLET_URL;

const element = document.getElementById('root');
if (element) {
  createRoot(element).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
}
