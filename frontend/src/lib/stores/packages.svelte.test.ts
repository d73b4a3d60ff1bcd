import { makePackage } from '$lib/testing/records';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Package } from '$lib/bridge';
import { updateKey } from '$lib/model/keys';
import { deferred } from '$lib/testing/deferred';
import { FakeStorage } from '$lib/testing/fake-storage';

const host = await vi.hoisted(async () => new (await import('$lib/testing/fake-host')).FakeHost());
vi.mock('$lib/bridge/instance', () => host.instance());

type Packages = (typeof import('./packages.svelte'))['packages'];
type Settings = (typeof import('./settings.svelte'))['settings'];
let storage: FakeStorage;

const pkg = (source: Package['source'], id: string, more: Partial<Package> = {}): Package =>
	makePackage({ source, id, version: '1.0', ...more });

async function start(seed: Record<string, string> = {}): Promise<{ packages: Packages; settings: Settings }> {
	for (const [key, value] of Object.entries(seed)) storage.items.set(key, value);
	vi.resetModules();
	const { settings } = await import('./settings.svelte');
	const { packages } = await import('./packages.svelte');
	return { packages, settings };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const ids = (list: Package[]) => list.map((p) => p.id);

beforeEach(() => {
	host.reset();
	storage = new FakeStorage();
	vi.stubGlobal('localStorage', storage);
	host.command('detect_managers').mockResolvedValue([]);
	host.command('get_steamgrid_key').mockResolvedValue(null);
	host.command('set_steamgrid_key').mockResolvedValue(null);
	host.command('list_installed').mockResolvedValue([]);
	host.command('list_installed_fast').mockResolvedValue([]);
	host.command('list_updates').mockResolvedValue([]);
});

afterEach(() => {
	vi.unstubAllGlobals();
});

describe('the self filter', () => {
	const cases: [string, Package, boolean][] = [
		['a winget package named Marl', pkg('winget', 'X.Y', { name: '  Marl ' }), true],
		['a winget id ending in \\marl', pkg('winget', 'ARP\\User\\X64\\Marl'), true],
		['a winget id ending in /marl', pkg('winget', 'vendor/MARL'), true],
		['an install folder named Marl', pkg('winget', 'A', { installLocation: 'C:\\Program Files\\Marl' }), true],
		['an install folder with trailing slashes', pkg('winget', 'A', { installLocation: 'C:\\Apps\\marl\\\\/' }), true],
		['a folder that only ends in marl', pkg('winget', 'A', { installLocation: 'C:\\Apps\\Oatmarl' }), false],
		['an id that only ends in marl', pkg('winget', 'Vendor.Marl'), false],
		['a Scoop package named marl', pkg('scoop', 'marl', { name: 'marl' }), false],
		['a Chocolatey package in a Marl folder', pkg('choco', 'x', { installLocation: 'C:\\marl' }), false]
	];

	it.each(cases)('%s', async (_, input, self) => {
		const { packages } = await start({ 'marl-installed-cache': JSON.stringify([input]) });
		expect(packages.installed).toStrictEqual(self ? [] : [input]);
	});

	it('keeps the program out of the caches and of every scan', async () => {
		const self = pkg('winget', 'Maker.Marl', { name: 'Marl', availableVersion: '2.0' });
		const other = pkg('scoop', 'marl', { name: 'marl', availableVersion: '2.0' });
		const lists = await start({ 'marl-installed-cache': JSON.stringify([self, other]) });
		expect(ids(lists.packages.installed)).toStrictEqual(['marl']);
		host.command('list_installed').mockResolvedValue([self, other]);
		host.command('list_updates').mockResolvedValue([self, other]);
		await lists.packages.refreshAll();
		expect(ids(lists.packages.installed)).toStrictEqual(['marl']);
		expect(ids(lists.packages.updates)).toStrictEqual(['marl']);
		expect(storage.json('marl-updates-cache')).toStrictEqual([other]);
	});
});

describe('start from the caches', () => {
	const cases: { name: string; seed: Record<string, string>; installed: string[] | null; checked: number | null }[] = [
		{ name: 'nothing stored', seed: {}, installed: null, checked: null },
		{
			name: 'a cached list',
			seed: { 'marl-installed-cache': JSON.stringify([pkg('scoop', 'git')]), 'marl-last-checked': '1700000000000' },
			installed: ['git'],
			checked: 1700000000000
		},
		{
			name: 'a cache that is not JSON',
			seed: { 'marl-installed-cache': '[{', 'marl-last-checked': 'soon' },
			installed: null,
			checked: null
		},
		{
			name: 'a cache that is not a list',
			seed: { 'marl-installed-cache': '{"id":"git"}', 'marl-last-checked': '0' },
			installed: null,
			checked: null
		},
		{
			name: 'a list with entries that are not packages',
			seed: {
				'marl-installed-cache': JSON.stringify([null, 3, { id: 'x' }, pkg('choco', 'git')]),
				'marl-last-checked': '-5'
			},
			installed: ['git'],
			checked: null
		}
	];

	it.each(cases)('$name', async ({ seed, installed, checked }) => {
		const lists = await start(seed);
		expect(ids(lists.packages.installed)).toStrictEqual(installed ?? []);
		expect(lists.packages.installedReady).toBe(installed !== null);
		expect(lists.packages.lastChecked).toBe(checked);
		expect(host.command('list_installed')).not.toHaveBeenCalled();
	});

	it('counts the cached updates that are not ignored, and writes the ignored keys back', async () => {
		const a = pkg('winget', 'A.B', { availableVersion: '1.2' });
		const b = pkg('scoop', 'git', { availableVersion: '2.0' });
		const lists = await start({
			'marl-updates-cache': JSON.stringify([a, b]),
			'marl-ignored-updates': JSON.stringify(['winget:a.b:1.2', 7])
		});
		expect(lists.packages.updateCount).toBe(1);
		expect(ids(lists.packages.actionableUpdates)).toStrictEqual(['git']);
		expect(ids(lists.packages.ignoredUpdates)).toStrictEqual(['A.B']);
		expect(storage.json('marl-ignored-updates')).toStrictEqual(['winget:a.b:1.2']);
	});

	it('starts with no ignored updates when the stored value is not a list', async () => {
		const lists = await start({ 'marl-ignored-updates': '"winget:a.b:1.2"' });
		expect(lists.packages.ignoredUpdateKeys.size).toBe(0);
		expect(storage.json('marl-ignored-updates')).toStrictEqual([]);
	});
});

describe('refreshing the installed list', () => {
	it('fills an empty list from the registry, then in full, with the scan marked from the start', async () => {
		const lists = await start();
		const fast = deferred<Package[]>();
		const full = deferred<Package[]>();
		host.command('list_installed_fast').mockReturnValue(fast.promise);
		host.command('list_installed').mockReturnValue(full.promise);

		const first = lists.packages.refreshInstalled();
		const updates = lists.packages.refreshUpdates(true);
		expect(lists.packages.installedLoading).toBe(true);
		void lists.packages.refreshInstalled();
		void lists.packages.refreshInstalled();
		expect(host.command('list_installed_fast')).toHaveBeenCalledTimes(1);
		// The managers' scans wait for the registry's answer, so it is not slowed by their starts.
		await flush();
		expect(host.command('list_installed')).not.toHaveBeenCalled();
		expect(host.command('list_updates')).not.toHaveBeenCalled();

		fast.resolve([pkg('winget', 'ARP\\Machine\\X64\\Git', { name: 'Git' })]);
		await flush();
		expect(ids(lists.packages.installed)).toStrictEqual(['ARP\\Machine\\X64\\Git']);
		expect(lists.packages.installedReady).toBe(true);
		expect(lists.packages.installedLoading).toBe(true);
		expect(host.command('list_installed')).toHaveBeenCalledTimes(1);
		expect(host.command('list_installed')).toHaveBeenCalledWith({ sources: ['winget', 'scoop', 'choco', 'msstore'] });
		await updates;
		expect(host.command('list_updates')).toHaveBeenCalledTimes(1);

		full.resolve([pkg('scoop', 'git')]);
		await first;
		expect(ids(lists.packages.installed)).toStrictEqual(['git']);
		expect(lists.packages.installedLoading).toBe(false);
		expect(storage.json('marl-installed-cache')).toStrictEqual([pkg('scoop', 'git')]);
		expect(lists.packages.lastChecked).toBe(Number(storage.items.get('marl-last-checked')));

		// The same sources again: nothing to do.
		await lists.packages.refreshInstalled();
		expect(host.command('list_installed')).toHaveBeenCalledTimes(1);
	});

	it('never lets a registry answer replace the full list', async () => {
		const lists = await start();
		const fast = deferred<Package[]>();
		host.command('list_installed_fast').mockReturnValue(fast.promise);
		host.command('list_installed').mockResolvedValue([pkg('scoop', 'git')]);
		const done = lists.packages.refreshInstalled();
		await flush();
		fast.resolve([pkg('winget', 'ARP\\X')]);
		await done;
		expect(ids(lists.packages.installed)).toStrictEqual(['git']);

		// With a list in place, a forced refresh asks only the package managers.
		host.command('list_installed').mockResolvedValue([pkg('scoop', 'git'), pkg('choco', '7zip')]);
		await lists.packages.refreshInstalled(true);
		expect(host.command('list_installed_fast')).toHaveBeenCalledTimes(1);
		expect(ids(lists.packages.installed)).toStrictEqual(['git', '7zip']);
	});

	it('skips the registry without winget, and keeps the cache on an empty registry answer', async () => {
		const lists = await start({ 'marl-settings': JSON.stringify({ managers: { winget: false } }) });
		await lists.packages.refreshInstalled();
		expect(host.command('list_installed_fast')).not.toHaveBeenCalled();
		expect(host.command('list_installed')).toHaveBeenCalledWith({ sources: ['scoop', 'choco', 'msstore'] });

		const cached = await start({ 'marl-installed-cache': JSON.stringify([pkg('scoop', 'git')]) });
		host
			.command('list_installed')
			.mockRejectedValue("Couldn't read installed apps (a package manager timed out or failed).");
		await cached.packages.refreshInstalled();
		expect(ids(cached.packages.installed)).toStrictEqual(['git']);
	});

	it('runs a forced refresh asked during a scan once that scan ends, and only once', async () => {
		const lists = await start();
		const scans = [deferred<Package[]>(), deferred<Package[]>()];
		host.command('list_installed').mockReturnValueOnce(scans[0].promise).mockReturnValueOnce(scans[1].promise);
		const first = lists.packages.refreshInstalled();
		const forced = [lists.packages.refreshInstalled(true), lists.packages.refreshInstalled(true)];
		await flush();
		expect(host.command('list_installed')).toHaveBeenCalledTimes(1);

		scans[0].resolve([pkg('scoop', 'old')]);
		await first;
		await flush();
		expect(host.command('list_installed')).toHaveBeenCalledTimes(2);
		expect(lists.packages.installedLoading).toBe(true);
		scans[1].resolve([pkg('scoop', 'new')]);
		await Promise.all(forced);
		expect(host.command('list_installed')).toHaveBeenCalledTimes(2);
		expect(ids(lists.packages.installed)).toStrictEqual(['new']);
		expect(lists.packages.installedLoading).toBe(false);
	});

	it('with refreshOnStartup off, fills an empty list from the registry and waits for a forced scan', async () => {
		const lists = await start({ 'marl-settings': JSON.stringify({ refreshOnStartup: false }) });
		host.command('list_installed_fast').mockResolvedValue([pkg('winget', 'ARP\\A')]);
		await lists.packages.refreshInstalled();
		expect(lists.packages.installedLoading).toBe(false);
		expect(ids(lists.packages.installed)).toStrictEqual(['ARP\\A']);
		expect(host.command('list_installed')).not.toHaveBeenCalled();
		await lists.packages.refreshInstalled();
		expect(host.command('list_installed_fast')).toHaveBeenCalledTimes(1);
		expect(host.command('list_installed')).not.toHaveBeenCalled();

		await lists.packages.refreshInstalled(true);
		expect(host.command('list_installed')).toHaveBeenCalledTimes(1);
	});

	it.each<{ name: string; seed: Record<string, string>; fail: boolean; full: boolean; before: boolean }>([
		{ name: 'a cached list', seed: { 'marl-installed-cache': '[]' }, fail: false, full: true, before: true },
		{ name: 'a full scan', seed: {}, fail: false, full: true, before: false },
		{ name: 'a full scan that fails', seed: {}, fail: true, full: true, before: false },
		{
			name: 'the registry alone, with refreshOnStartup off',
			seed: { 'marl-settings': JSON.stringify({ refreshOnStartup: false }) },
			fail: false,
			full: false,
			before: false
		}
	])('can tell what is not installed after $name, not after the registry pass before it', async (c) => {
		const lists = await start(c.seed);
		expect(lists.packages.installedChecked).toBe(c.before);
		const fast = deferred<Package[]>();
		const full = deferred<Package[]>();
		host.command('list_installed_fast').mockReturnValue(fast.promise);
		host.command('list_installed').mockReturnValue(full.promise);
		const done = lists.packages.refreshInstalled();
		fast.resolve([pkg('winget', 'ARP\\Machine\\X64\\7-Zip', { name: '7-Zip' })]);
		await flush();
		expect(lists.packages.installedChecked).toBe(c.before || !c.full);
		if (c.fail) full.reject('timed out');
		else full.resolve([pkg('winget', '7zip.7zip')]);
		await done;
		expect(lists.packages.installedChecked).toBe(true);
	});

	it('keeps the list, cache and time of the last good scan when a scan fails', async () => {
		const cached = JSON.stringify([pkg('scoop', 'git')]);
		const lists = await start({ 'marl-installed-cache': cached, 'marl-last-checked': '1700000000000' });
		host.command('list_installed').mockRejectedValue('timed out');
		await lists.packages.refreshInstalled();
		expect(ids(lists.packages.installed)).toStrictEqual(['git']);
		expect(lists.packages.lastChecked).toBe(1700000000000);
		expect(storage.items.get('marl-installed-cache')).toBe(cached);
		expect(lists.packages.installedLoading).toBe(false);
		// Not remembered as scanned: the next plain call tries again.
		await lists.packages.refreshInstalled();
		expect(host.command('list_installed')).toHaveBeenCalledTimes(2);
	});

	it('scans again when the enabled sources change, and ignores a refused cache write', async () => {
		const lists = await start();
		await lists.packages.refreshInstalled();
		lists.settings.setManagerEnabled('scoop', false);
		storage.refuseWrites = true;
		await lists.packages.refreshInstalled();
		expect(host.command('list_installed')).toHaveBeenLastCalledWith({ sources: ['winget', 'choco', 'msstore'] });
		expect(lists.packages.installedReady).toBe(true);
	});
});

describe('refreshing the update list', () => {
	it('decides by force, the sources, refreshOnStartup and a running scan', async () => {
		const lists = await start({ 'marl-settings': JSON.stringify({ refreshOnStartup: false }) });
		await lists.packages.refreshUpdates();
		expect(host.command('list_updates')).not.toHaveBeenCalled();

		const scans = [deferred<Package[]>(), deferred<Package[]>()];
		host.command('list_updates').mockReturnValueOnce(scans[0].promise).mockReturnValueOnce(scans[1].promise);
		const first = lists.packages.refreshUpdates(true);
		expect(lists.packages.updatesLoading).toBe(true);
		const plain = lists.packages.refreshUpdates();
		const forced = lists.packages.refreshUpdates(true);
		expect(host.command('list_updates')).toHaveBeenCalledTimes(1);

		scans[0].resolve([pkg('scoop', 'git', { availableVersion: '2.0' })]);
		await Promise.all([first, plain]);
		scans[1].resolve([pkg('scoop', 'git', { availableVersion: '2.1' })]);
		await forced;
		expect(host.command('list_updates')).toHaveBeenCalledTimes(2);
		expect(lists.packages.updates.map((p) => p.availableVersion)).toStrictEqual(['2.1']);
		expect(storage.json('marl-updates-cache')).toStrictEqual(lists.packages.updates);
		expect(lists.packages.updatesLoading).toBe(false);
	});

	it('stops on a plain call for the same sources, and keeps the list when a scan fails', async () => {
		const cached = [pkg('scoop', 'git', { availableVersion: '2.0' })];
		const lists = await start({ 'marl-updates-cache': JSON.stringify(cached) });
		// A cached list has no scan behind it yet, so the first plain call scans.
		host
			.command('list_updates')
			.mockRejectedValueOnce("Couldn't check for updates (a package manager timed out or failed).");
		await lists.packages.refreshUpdates();
		expect(lists.packages.updates).toStrictEqual(cached);
		await lists.packages.refreshUpdates();
		await lists.packages.refreshUpdates();
		expect(host.command('list_updates')).toHaveBeenCalledTimes(2);
	});
});

describe('ignored updates', () => {
	it('hide one offered version; a newer offer is actionable again', async () => {
		const offer = pkg('winget', 'Vendor.App', { availableVersion: '1.2' });
		const lists = await start({
			'marl-updates-cache': JSON.stringify([offer, pkg('scoop', 'git', { availableVersion: '2' })])
		});
		expect(updateKey(offer)).toBe('winget:vendor.app:1.2');
		expect(updateKey({ ...offer, availableVersion: null })).toBe('winget:vendor.app:');

		lists.packages.ignoreUpdate(offer);
		lists.packages.ignoreUpdate(offer);
		expect(lists.packages.updateCount).toBe(1);
		expect(ids(lists.packages.ignoredUpdates)).toStrictEqual(['Vendor.App']);
		expect(storage.json('marl-ignored-updates')).toStrictEqual(['winget:vendor.app:1.2']);

		host.command('list_updates').mockResolvedValue([{ ...offer, availableVersion: '1.3' }]);
		await lists.packages.refreshUpdates(true);
		expect(ids(lists.packages.actionableUpdates)).toStrictEqual(['Vendor.App']);
		expect(lists.packages.updateCount).toBe(1);
		expect(lists.packages.ignoredUpdates).toStrictEqual([]);

		lists.packages.unignoreUpdate(offer);
		expect(storage.json('marl-ignored-updates')).toStrictEqual([]);
	});

	it('key the installed list by source and lower-cased id', async () => {
		const lists = await start({
			'marl-installed-cache': JSON.stringify([pkg('winget', 'Git.Git'), pkg('scoop', 'extras/VLC')])
		});
		expect([...lists.packages.installedKeys]).toStrictEqual(['winget:git.git', 'scoop:extras/vlc']);
	});
});
