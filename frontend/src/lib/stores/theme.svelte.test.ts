import { describe, expect, it, vi } from 'vitest';

const settings = vi.hoisted(() => ({ themeMode: 'system', accent: 'blue', customAccent: '' }));
vi.mock('$lib/stores/settings.svelte', () => ({ settings }));

const { theme } = await import('./theme.svelte');

describe("the system's colour scheme", () => {
	it('follows the query while followed, and a system theme turns with it', () => {
		const listeners = new Set<() => void>();
		const query = {
			matches: true,
			addEventListener: (_: string, listener: () => void) => listeners.add(listener),
			removeEventListener: (_: string, listener: () => void) => listeners.delete(listener)
		};
		const stop = theme.followSystem(query as unknown as MediaQueryList);
		expect([theme.systemDark, theme.attributes.theme]).toEqual([true, 'dark']);
		query.matches = false;
		for (const listener of listeners) listener();
		expect([theme.systemDark, theme.attributes.theme]).toEqual([false, 'light']);
		stop();
		expect(listeners.size).toBe(0);
	});
});
