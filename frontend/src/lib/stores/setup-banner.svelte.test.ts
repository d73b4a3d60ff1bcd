import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ManagerStatus } from '$lib/bridge';
import { FakeStorage } from '$lib/testing/fake-storage';

const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

const KEY = 'marl-setup-banner';
const status = (source: ManagerStatus['source'], more: Partial<ManagerStatus> = {}): ManagerStatus => ({
	source,
	available: true,
	needsSetup: false,
	detail: null,
	...more
});
const ALL_FINE = [status('winget'), status('scoop'), status('choco'), status('msstore')];
const SCOOP_MISSING = [status('winget'), status('scoop', { available: false }), status('choco'), status('msstore')];
const SCOOP_TEXT = 'Scoop needs setup before you can search or install from it.';

let storage: FakeStorage;

async function start(stored: string | null) {
	if (stored !== null) storage.items.set(KEY, stored);
	vi.resetModules();
	const managers = await import('./managers.svelte');
	const banner = await import('./setup-banner.svelte');
	return { ...managers, ...banner };
}

beforeEach(() => {
	host.reset();
	host.command('get_steamgrid_key').mockResolvedValue(null);
	storage = new FakeStorage();
	vi.stubGlobal('localStorage', storage);
});

afterEach(() => {
	vi.unstubAllGlobals();
});

describe('the set-up banner across starts', () => {
	const cases: [string, string | null, ManagerStatus[], string | null, string | null][] = [
		// name, stored, detected, text before detection, text after (and stored after: '' for none)
		['an everyday start with a banner', SCOOP_TEXT, SCOOP_MISSING, SCOOP_TEXT, SCOOP_TEXT],
		['an everyday start without one', '', ALL_FINE, null, null],
		['the first start', null, SCOOP_MISSING, null, SCOOP_TEXT],
		['a start after the set-up was done elsewhere', SCOOP_TEXT, ALL_FINE, SCOOP_TEXT, null]
	];
	it.each(cases)('%s', async (_name, stored, detected, before, after) => {
		const store = await start(stored);
		expect(store.setupBanner.text).toBe(before);
		store.setupBanner.remember();
		expect(storage.items.get(KEY) ?? null).toBe(stored);

		host.command('detect_managers').mockResolvedValue(detected);
		await store.managers.load();
		expect(store.setupBanner.text).toBe(after);
		store.setupBanner.remember();
		expect(storage.items.get(KEY)).toBe(after ?? '');
	});

	it('shows the detected text when storage refuses to keep it', async () => {
		storage.refuseWrites = true;
		const store = await start(null);
		host.command('detect_managers').mockResolvedValue(SCOOP_MISSING);
		await store.managers.load();
		expect(() => store.setupBanner.remember()).not.toThrow();
		expect(store.setupBanner.text).toBe(SCOOP_TEXT);
	});
});
