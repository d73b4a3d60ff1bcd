import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '$lib/testing/deferred';
import { FakeStorage } from '$lib/testing/fake-storage';

const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

type Store = typeof import('./settings.svelte');
let storage: FakeStorage;

// The store loads when its module starts, so each test starts it afresh over seeded storage.
async function start(stored?: unknown): Promise<Store> {
	if (stored !== undefined) {
		storage.items.set('marl-settings', typeof stored === 'string' ? stored : JSON.stringify(stored));
	}
	vi.resetModules();
	const store = await import('./settings.svelte');
	await store.settings.steamGridKeyReady();
	return store;
}

// Every setting as the store reads it.
const valuesOf = (store: Store) =>
	Object.fromEntries(
		Object.keys(store.defaultSettings).map((key) => [
			key,
			$state.snapshot(store.settings[key as keyof typeof store.defaultSettings])
		])
	);

beforeEach(() => {
	host.reset();
	storage = new FakeStorage();
	vi.stubGlobal('localStorage', storage);
	host.command('detect_managers').mockResolvedValue([]);
	host.command('get_steamgrid_key').mockResolvedValue(null);
	host.command('set_steamgrid_key').mockResolvedValue(null);
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('loading the stored record', () => {
	const cases: { name: string; stored: unknown; expect: Record<string, unknown>; extras?: Record<string, unknown> }[] =
		[
			{ name: 'nothing stored', stored: undefined, expect: {} },
			{ name: 'an empty text', stored: '', expect: {} },
			{ name: 'text that is not JSON', stored: '{"themeMode":', expect: {} },
			{ name: 'a list', stored: '[{"themeMode":"dark"}]', expect: {} },
			{ name: 'null', stored: 'null', expect: {} },
			{ name: 'only onlyCustomApps true', stored: { onlyCustomApps: true }, expect: { showCuratedApps: false } },
			{
				name: 'showCuratedApps beside onlyCustomApps',
				stored: { showCuratedApps: false, onlyCustomApps: false },
				expect: { showCuratedApps: false }
			},
			{ name: 'onlyCustomApps that is not a bool', stored: { onlyCustomApps: 'yes' }, expect: {} },
			{
				name: 'a managers record missing flags',
				stored: { managers: { scoop: false } },
				expect: { managers: { winget: true, scoop: false, choco: true, msstore: true, local: true } }
			},
			{
				name: 'managers flags of the wrong type, and unknown sources',
				stored: { managers: { winget: 0, choco: false, apt: false } },
				expect: { managers: { winget: true, scoop: true, choco: false, msstore: true, local: true } }
			},
			{ name: 'managers that is not a record', stored: { managers: [false] }, expect: {} },
			{
				name: 'values that fail their key fall back, the rest are kept',
				stored: {
					themeMode: 'blue',
					accent: 'red',
					customAccent: '#12345',
					preferredSource: 'apt',
					showOutput: 'true',
					settingsTab: 'network',
					discoverView: 'table',
					hiddenApps: 'scoop:git',
					closeToTray: true,
					notifyUpdates: true
				},
				expect: { closeToTray: true, notifyUpdates: true }
			},
			{
				name: 'good values of every kind',
				stored: {
					themeMode: 'dark',
					accent: 'custom',
					customAccent: '#AbC012',
					preferredSource: 'scoop',
					settingsTab: 'about',
					discoverView: 'list',
					refreshOnStartup: false,
					setupComplete: true
				},
				expect: {
					themeMode: 'dark',
					accent: 'custom',
					customAccent: '#AbC012',
					preferredSource: 'scoop',
					settingsTab: 'about',
					discoverView: 'list',
					refreshOnStartup: false,
					setupComplete: true
				}
			},
			{ name: 'a custom colour in another form', stored: { customAccent: 'red' }, expect: {} },
			{ name: 'a custom colour with a non-hex digit', stored: { customAccent: '#12345g' }, expect: {} },
			{
				name: 'hidden apps that are not all texts',
				stored: { hiddenApps: ['scoop:git', 3, null, 'winget:a.b'] },
				expect: { hiddenApps: ['scoop:git', 'winget:a.b'] }
			},
			{
				name: 'keys beyond the twenty',
				stored: { future: { a: [1, 2] }, themeMode: 'light' },
				expect: { themeMode: 'light' },
				extras: { future: { a: [1, 2] } }
			}
		];

	it.each(cases)('$name', async ({ stored, expect: changed, extras = {} }) => {
		const store = await start(stored);
		const expected = { ...store.defaultSettings, ...changed };
		expect(valuesOf(store)).toStrictEqual(expected);

		// Written back at once: the merged record, without the legacy key or the secret.
		const { steamGridKey: _, ...record } = expected;
		expect(storage.json('marl-settings')).toStrictEqual({ ...extras, ...record });
	});

	it('starts from the defaults when storage cannot be reached', async () => {
		vi.stubGlobal('localStorage', undefined);
		Object.defineProperty(globalThis, 'localStorage', {
			configurable: true,
			get() {
				throw new Error('SecurityError');
			}
		});
		try {
			const store = await start();
			expect(store.settings.themeMode).toBe('system');
			store.settings.set('themeMode', 'dark');
			expect(store.settings.themeMode).toBe('dark');
		} finally {
			delete (globalThis as { localStorage?: unknown }).localStorage;
		}
	});

	it('keeps working when storage refuses the write', async () => {
		storage.refuseWrites = true;
		const store = await start({ themeMode: 'dark' });
		store.settings.set('accent', 'teal');
		expect(store.settings.accent).toBe('teal');
		expect(console.warn).toHaveBeenCalledWith('settings write failed', expect.any(Error));
	});
});

describe('changing settings', () => {
	it('changes the key and writes the whole record back', async () => {
		const store = await start({ themeMode: 'dark', future: 1 });
		store.settings.setCustomAccent('#ff0000');
		store.settings.setManagerEnabled('choco', false);
		store.settings.setManagerEnabled('choco', false);
		store.settings.set('preferredSource', 'winget');
		store.settings.set('notifyOperations', true);
		store.settings.set('discoverView', 'list');
		store.settings.set('setupComplete', true);
		expect(storage.json('marl-settings')).toMatchObject({
			future: 1,
			themeMode: 'dark',
			accent: 'custom',
			customAccent: '#ff0000',
			managers: { winget: true, scoop: true, choco: false, msstore: true, local: true },
			preferredSource: 'winget',
			notifyOperations: true,
			discoverView: 'list',
			setupComplete: true
		});
		store.settings.set('setupComplete', false);
		expect(store.settings.setupComplete).toBe(false);
		expect(storage.json('marl-settings')).toMatchObject({ setupComplete: false });
	});

	it('hides an app once and unhides every copy of it', async () => {
		const store = await start({ hiddenApps: ['scoop:git', 'winget:x', 'scoop:git'] });
		store.settings.hideApp('winget:x');
		store.settings.hideApp('choco:7zip');
		store.settings.hideApp('choco:7zip');
		expect(store.settings.hiddenApps).toStrictEqual(['scoop:git', 'winget:x', 'scoop:git', 'choco:7zip']);
		store.settings.unhideApp('scoop:git');
		expect(storage.json('marl-settings')).toMatchObject({ hiddenApps: ['winget:x', 'choco:7zip'] });
	});

	it('resets everything but setupComplete, forgetting extra keys and the key', async () => {
		host.command('get_steamgrid_key').mockResolvedValue('secret-1');
		const store = await start({ setupComplete: true, themeMode: 'dark', hiddenApps: ['a:b'], future: 1 });
		expect(store.settings.steamGridKey).toBe('secret-1');
		await expect(store.settings.reset()).resolves.toBe(true);
		expect(valuesOf(store)).toStrictEqual({ ...store.defaultSettings, setupComplete: true });
		expect(host.command('set_steamgrid_key')).toHaveBeenLastCalledWith({ key: '' });
		expect(storage.json('marl-settings')).not.toHaveProperty('future');
	});
});

describe('the SteamGridDB key', () => {
	it('is read from the secret store at start and never written to storage', async () => {
		host.command('get_steamgrid_key').mockResolvedValue('secret-1');
		const store = await start({ themeMode: 'dark' });
		expect(store.settings.steamGridKey).toBe('secret-1');
		await expect(store.settings.setSteamGridKey('  secret-2 \n')).resolves.toBe(true);
		expect(store.settings.steamGridKey).toBe('secret-2');
		expect(host.command('set_steamgrid_key')).toHaveBeenCalledWith({ key: 'secret-2' });
		expect(storage.items.get('marl-settings')).not.toMatch(/secret|steamGridKey/);
	});

	it('moves a plain key of an older record into the secret store', async () => {
		const store = await start({ steamGridKey: ' plain-1 ', accent: 'blue' });
		expect(host.command('set_steamgrid_key')).toHaveBeenCalledWith({ key: 'plain-1' });
		expect(host.command('get_steamgrid_key')).not.toHaveBeenCalled();
		expect(store.settings.steamGridKey).toBe('plain-1');
		const { steamGridKey: _, ...defaults } = store.defaultSettings;
		expect(storage.json('marl-settings')).toStrictEqual({ ...defaults, accent: 'blue' });
		expect(storage.items.get('marl-settings')).not.toMatch(/plain-1|steamGridKey/);
	});

	it('stays where it was when the secret store refuses the move, and is used meanwhile', async () => {
		host.command('set_steamgrid_key').mockRejectedValue('Command set_steamgrid_key not found');
		const store = await start({ steamGridKey: 'plain-1' });
		expect(store.settings.steamGridKey).toBe('plain-1');
		expect(storage.json('marl-settings')).toMatchObject({ steamGridKey: 'plain-1' });

		// A key the user sets replaces it, and no plain copy is kept of the new one.
		await expect(store.settings.setSteamGridKey('new-1')).resolves.toBe(false);
		expect(storage.items.get('marl-settings')).not.toMatch(/plain-1|new-1|steamGridKey/);
		expect(console.warn).toHaveBeenCalledWith('steamgrid key save failed', 'Command set_steamgrid_key not found');
	});

	it('is not overwritten by a start-up read that answers after the user set one', async () => {
		const read = deferred<string | null>();
		host.command('get_steamgrid_key').mockReturnValue(read.promise);
		storage.items.set('marl-settings', '{}');
		vi.resetModules();
		const { settings } = await import('./settings.svelte');
		await settings.setSteamGridKey('typed-1');
		read.resolve('old-1');
		await settings.steamGridKeyReady();
		expect(settings.steamGridKey).toBe('typed-1');
	});

	it('is empty when the secret store cannot be read', async () => {
		host.command('get_steamgrid_key').mockRejectedValue('Command get_steamgrid_key not found');
		const store = await start();
		expect(store.settings.steamGridKey).toBe('');
		expect(console.warn).toHaveBeenCalledWith('steamgrid key read failed', 'Command get_steamgrid_key not found');
	});
});
