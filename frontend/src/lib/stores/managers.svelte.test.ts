import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ManagerStatus } from '$lib/bridge';
import { deferred } from '$lib/testing/deferred';
import { FakeStorage } from '$lib/testing/fake-storage';

const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

// The managers' statuses, whose listed sources follow the settings' flags.
type Store = typeof import('./settings.svelte') & typeof import('./managers.svelte');
let storage: FakeStorage;

// The settings load when their module starts, so each test starts both afresh over seeded storage.
async function start(stored?: unknown): Promise<Store> {
	if (stored !== undefined) storage.items.set('marl-settings', JSON.stringify(stored));
	vi.resetModules();
	const store = { ...(await import('./settings.svelte')), ...(await import('./managers.svelte')) };
	await store.settings.steamGridKeyReady();
	return store;
}

const status = (source: ManagerStatus['source'], available: boolean): ManagerStatus => ({
	source,
	available,
	needsSetup: false,
	detail: null
});

beforeEach(() => {
	host.reset();
	storage = new FakeStorage();
	vi.stubGlobal('localStorage', storage);
	host.command('detect_managers').mockResolvedValue([]);
	host.command('get_steamgrid_key').mockResolvedValue(null);
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('managers and enabled sources', () => {
	const cases: {
		name: string;
		flags: Record<string, boolean>;
		statuses: ManagerStatus[];
		expected: string[];
	}[] = [
		{
			name: 'before detection, all enabled',
			flags: {},
			statuses: [],
			expected: ['winget', 'scoop', 'choco', 'msstore']
		},
		{
			name: 'before detection, one off',
			flags: { scoop: false },
			statuses: [],
			expected: ['winget', 'choco', 'msstore']
		},
		{
			name: 'an unavailable manager drops out though enabled',
			flags: {},
			statuses: [status('winget', true), status('scoop', true), status('choco', false), status('msstore', true)],
			expected: ['winget', 'scoop', 'msstore']
		},
		{
			name: 'a source missing from the statuses counts as unavailable',
			flags: { winget: false },
			statuses: [status('winget', true), status('scoop', true)],
			expected: ['scoop']
		}
	];

	it.each(cases)('$name', async ({ flags, statuses, expected }) => {
		host.command('detect_managers').mockResolvedValue(statuses);
		const store = await start({ managers: flags });
		expect(store.managers.enabledSources).toStrictEqual(
			['winget', 'scoop', 'choco', 'msstore'].filter((s) => flags[s] !== false)
		);
		await store.managers.load();
		expect(store.managers.statuses).toStrictEqual(statuses);
		expect(store.managers.enabledSources).toStrictEqual(expected);
	});

	it('detect once per page life unless forced, and again after a failure', async () => {
		const store = await start();
		host.command('detect_managers').mockRejectedValueOnce('boom');
		await Promise.all([store.managers.load(), store.managers.load()]);
		expect(host.command('detect_managers')).toHaveBeenCalledTimes(1);
		expect(console.warn).toHaveBeenCalledWith('manager detection failed', 'boom');
		expect(store.managers.statuses).toStrictEqual([]);

		host.command('detect_managers').mockResolvedValue([status('winget', true)]);
		await store.managers.load();
		await store.managers.load();
		expect(host.command('detect_managers')).toHaveBeenCalledTimes(2);
		expect(store.managers.statuses).toStrictEqual([status('winget', true)]);
		await store.managers.load(true);
		expect(host.command('detect_managers')).toHaveBeenCalledTimes(3);
	});

	it('keep the newest answer when an older one lands later', async () => {
		const store = await start();
		const older = deferred<ManagerStatus[]>();
		const newer = deferred<ManagerStatus[]>();
		host.command('detect_managers').mockReturnValueOnce(older.promise).mockReturnValueOnce(newer.promise);
		const first = store.managers.load();
		const second = store.managers.load(true);
		newer.resolve([status('scoop', true)]);
		await second;
		older.resolve([status('scoop', false)]);
		await first;
		expect(store.managers.statuses).toStrictEqual([status('scoop', true)]);

		// An older call failing after the newer one answered does not open the way to a new detection.
		const late = deferred<ManagerStatus[]>();
		host
			.command('detect_managers')
			.mockReturnValueOnce(late.promise)
			.mockResolvedValueOnce([status('choco', true)]);
		const third = store.managers.load(true);
		await store.managers.load(true);
		late.reject('late failure');
		await third;
		await store.managers.load();
		expect(host.command('detect_managers')).toHaveBeenCalledTimes(4);
		expect(store.managers.statuses).toStrictEqual([status('choco', true)]);
	});
});
