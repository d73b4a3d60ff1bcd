import { makeCuratedApp, makePackage } from '$lib/testing/records';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CuratedApp, CuratedFile, Package } from '$lib/bridge';
import { deferred } from '$lib/testing/deferred';

// A back-end holding one catalog file for the re-download to read. `icon` answers both icon
// commands, with the command's name first.
const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());
const fake = {
	file: null as unknown as CuratedFile,
	icon: vi.fn(),
	refetch: vi.fn()
};

function answerCommands() {
	host.command('get_curated').mockImplementation(async () => structuredClone(fake.file));
	host.command('app_icon').mockImplementation((args) => fake.icon('app_icon', args));
	host.command('clear_icon_cache').mockImplementation(() => fake.icon('clear_icon_cache', {}));
	host
		.command('refetch_missing_icons')
		.mockImplementation(({ items, steamgridKey }) => fake.refetch(items, steamgridKey));
	host.command('detect_managers').mockResolvedValue([]);
	host.command('get_steamgrid_key').mockResolvedValue(null);
}

let store: typeof import('./icons.svelte');

const app = (source: CuratedApp['source'], id: string, extra: Partial<CuratedApp> = {}): CuratedApp =>
	makeCuratedApp({ source, id, name: id, ...extra });

function catalog(...categories: [string, CuratedApp[]][]): CuratedFile {
	return { version: 7, categories: categories.map(([id, apps]) => ({ id, title: id.toUpperCase(), apps })) };
}

beforeEach(async () => {
	fake.file = catalog(['dev', [app('winget', 'Git.Git')]]);
	fake.icon.mockReset();
	fake.refetch.mockReset();
	host.reset();
	answerCommands();
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.resetModules();
	store = await import('./icons.svelte');
});

afterEach(() => vi.restoreAllMocks());

describe('icon memo', () => {
	it("shares one call per app, whatever the letter case, and sends the first caller's hints", async () => {
		fake.icon.mockResolvedValue('data:image/png;base64,AA==');
		const first = store.icons.load('winget', 'Valve.Steam', 'https://store.steampowered.com', '', '');
		const second = store.icons.load('winget', 'valve.steam', 'https://other.example', 'key', 'Steam');
		expect(await first).toBe('data:image/png;base64,AA==');
		expect(await second).toBe('data:image/png;base64,AA==');
		expect(fake.icon.mock.calls).toEqual([
			[
				'app_icon',
				{
					source: 'winget',
					id: 'Valve.Steam',
					homepage: 'https://store.steampowered.com',
					steamgridKey: null,
					gameName: null
				}
			]
		]);
	});

	it('sends the key and game name when given, and counts a failure as no icon', async () => {
		fake.icon.mockRejectedValue('network down');
		expect(await store.icons.load('winget', 'ARP\\Machine\\X64\\Steam App 570', null, 'k3y', 'Dota 2')).toBeNull();
		expect(fake.icon).toHaveBeenCalledWith('app_icon', {
			source: 'winget',
			id: 'ARP\\Machine\\X64\\Steam App 570',
			homepage: null,
			steamgridKey: 'k3y',
			gameName: 'Dota 2'
		});
		// The failed answer is remembered like any other.
		expect(await store.icons.load('winget', 'arp\\machine\\x64\\steam app 570', null, null, null)).toBeNull();
		expect(fake.icon).toHaveBeenCalledTimes(1);
	});

	it('asks again after the cache is cleared, whether or not the clear worked', async () => {
		fake.icon.mockImplementation(async (name: string) => {
			if (name === 'clear_icon_cache') throw 'permission denied (os error 13)';
			return null;
		});
		await store.icons.load('scoop', 'git', null, null, null);
		expect(store.icons.version).toBe(0);
		await store.icons.clearCache();
		expect(store.icons.version).toBe(1);
		expect(console.error).toHaveBeenCalledWith('clear icon cache failed', 'permission denied (os error 13)');
		await store.icons.load('scoop', 'git', null, null, null);
		expect(fake.icon.mock.calls.map(([name]) => name)).toEqual(['app_icon', 'clear_icon_cache', 'app_icon']);
	});
});

describe('icon calls in flight', () => {
	it('sends at most four at once, in order, and drops those still waiting at a reset', async () => {
		const pending: ((icon: string | null) => void)[] = [];
		fake.icon.mockImplementation((name: string) =>
			name === 'app_icon' ? new Promise((done) => pending.push(done)) : Promise.resolve(null)
		);
		const ids = ['A', 'B', 'C', 'D', 'E', 'F'];
		const answers = ids.map((id) => store.icons.load('winget', id, null, null, null));
		await vi.waitFor(() => expect(pending).toHaveLength(4));
		const sent = () => fake.icon.mock.calls.filter(([name]) => name === 'app_icon').map(([, args]) => args.id);
		expect(sent()).toEqual(['A', 'B', 'C', 'D']);

		pending[0]('data:a');
		await vi.waitFor(() => expect(pending).toHaveLength(5));
		expect(sent()).toEqual(['A', 'B', 'C', 'D', 'E']);

		// F waits for a free slot when the memo is reset: it is never sent.
		await store.icons.clearCache();
		for (const done of pending.slice(1)) done(null);
		expect(await Promise.all(answers)).toEqual(['data:a', null, null, null, null, null]);
		expect(sent()).toEqual(['A', 'B', 'C', 'D', 'E']);
	});
});

describe('refetchMissingIcons', () => {
	const installed = (id: string, name: string, extra: Partial<Package> = {}) => makePackage({ id, name, ...extra });

	it('sends the catalog apps, then the installed games, once each, and resets the memo', async () => {
		fake.file = catalog(
			[
				'dev',
				[
					app('winget', 'Git.Git', {
						icon: 'https://git-scm.com/favicon.ico',
						homepage: 'https://git-scm.com',
						alternates: [{ source: 'scoop', id: 'git' }]
					})
				]
			],
			['media', [app('winget', 'VideoLAN.VLC', { homepage: 'https://www.videolan.org' }), app('winget', 'git.git')]]
		);
		const { packages } = await import('./packages.svelte');
		host
			.command('list_installed')
			.mockResolvedValue([
				installed('ARP\\Machine\\X64\\Steam App 570', 'Dota 2', { homepage: 'https://www.dota2.com' }),
				installed('ARP\\Machine\\X64\\7-Zip', '7-Zip'),
				installed('Valve.Steam', 'Steam')
			]);
		await packages.refreshInstalled(true);
		fake.refetch.mockResolvedValue({ fetched: 3, failed: 2 });
		await store.icons.refetchMissing();
		expect(fake.refetch).toHaveBeenCalledWith(
			[
				{ source: 'winget', id: 'Git.Git', homepage: 'https://git-scm.com/favicon.ico', gameName: null },
				{ source: 'winget', id: 'VideoLAN.VLC', homepage: 'https://www.videolan.org', gameName: null },
				{
					source: 'winget',
					id: 'ARP\\Machine\\X64\\Steam App 570',
					homepage: 'https://www.dota2.com',
					gameName: 'Dota 2'
				}
			],
			null
		);
		expect(store.icons.refetchStatus).toEqual({ status: 'done', message: 'Downloaded 3, 2 still unavailable.' });
		expect(store.icons.version).toBe(1);
		expect(host.listening('icon-refetch-progress')).toBe(false);
	});

	const messages: [number, number, string][] = [
		[0, 0, 'No missing icons.'],
		[1, 0, 'Downloaded 1 missing icon.'],
		[4, 0, 'Downloaded 4 missing icons.'],
		[0, 2, 'Downloaded 0, 2 still unavailable.']
	];
	it.each(messages)('%i fetched and %i failed read %j', async (fetched, failed, message) => {
		fake.refetch.mockResolvedValue({ fetched, failed });
		await store.icons.refetchMissing();
		expect(store.icons.refetchStatus).toEqual({ status: 'done', message });
	});

	it('shows progress, ignores a second call during the run, and drops late progress', async () => {
		const answer = deferred<{ fetched: number; failed: number }>();
		fake.refetch.mockReturnValue(answer.promise);
		const run = store.icons.refetchMissing();
		await vi.waitFor(() => expect(fake.refetch).toHaveBeenCalled());
		expect(store.icons.refetchStatus).toEqual({ status: 'running', current: 0, total: 0 });
		host.emit('icon-refetch-progress', { current: 1, total: 2 });
		expect(store.icons.refetchStatus).toEqual({ status: 'running', current: 1, total: 2 });

		await store.icons.refetchMissing();
		expect(fake.refetch).toHaveBeenCalledTimes(1);
		expect(store.icons.refetchStatus).toEqual({ status: 'running', current: 1, total: 2 });

		answer.resolve({ fetched: 0, failed: 0 });
		await run;
		host.emit('icon-refetch-progress', { current: 2, total: 2 });
		expect(store.icons.refetchStatus).toEqual({ status: 'done', message: 'No missing icons.' });
	});

	it('says so when the run fails, keeps the memo, and can run again', async () => {
		fake.icon.mockResolvedValue('data:image/png;base64,AA==');
		await store.icons.load('winget', 'Git.Git', null, null, null);
		fake.refetch.mockRejectedValueOnce('invalid args `items` for command `refetch_missing_icons`: expected value');
		await store.icons.refetchMissing();
		expect(store.icons.refetchStatus).toEqual({ status: 'done', message: 'Could not re-download icons.' });
		expect(console.error).toHaveBeenCalledWith(
			'refetch missing icons failed',
			'invalid args `items` for command `refetch_missing_icons`: expected value'
		);
		expect(store.icons.version).toBe(0);
		await store.icons.load('winget', 'git.git', null, null, null);
		expect(fake.icon).toHaveBeenCalledTimes(1);
		expect(host.listening('icon-refetch-progress')).toBe(false);

		fake.refetch.mockResolvedValue({ fetched: 1, failed: 0 });
		await store.icons.refetchMissing();
		expect(store.icons.refetchStatus).toEqual({ status: 'done', message: 'Downloaded 1 missing icon.' });
	});
});
