// Set by the build from TOLVANY_API_BASE (see vite.config.ts).
declare const __TOLVANY_API_BASE__: string;
