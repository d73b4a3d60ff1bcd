// The installed apps and the available updates, for the whole window. Both start from their
// caches in browser storage and are refreshed from the package managers; the program's own
// entry is never listed.
import { listInstalled, listInstalledFast, listUpdates } from '$lib/bridge';
import type { Package, Source } from '$lib/bridge';
import { packageKey, updateKey } from '$lib/model/keys';
import { managers } from '$lib/stores/managers.svelte';
import { settings } from '$lib/stores/settings.svelte';
import { Persisted } from './browser-storage';

export { updateKey };

export const INSTALLED_CACHE_KEY = 'marl-installed-cache';
export const UPDATES_CACHE_KEY = 'marl-updates-cache';
export const LAST_CHECKED_KEY = 'marl-last-checked';
export const IGNORED_UPDATES_KEY = 'marl-ignored-updates';

const SELF = 'marl';

/** Whether a package is this program's own entry (only winget lists it). */
export function isSelf(pkg: Package): boolean {
	if (pkg.source !== 'winget') return false;
	const endsWithSelf = (text: string) => text.endsWith(`\\${SELF}`) || text.endsWith(`/${SELF}`);
	if (pkg.name.trim().toLowerCase() === SELF) return true;
	if (endsWithSelf(pkg.id.toLowerCase())) return true;
	const location = (pkg.installLocation ?? '').replace(/[\\/]+$/, '').toLowerCase();
	return endsWithSelf(location);
}

const withoutSelf = (list: Package[]) => list.filter((pkg) => !isSelf(pkg));

/** The sources a scan asks, as one text: two scans of the same sources have the same key. */
export const sourcesKey = (sources: readonly Source[]) => [...sources].sort().join(',');

const isPackage = (value: unknown): value is Package =>
	typeof value === 'object' &&
	value !== null &&
	typeof (value as Package).id === 'string' &&
	typeof (value as Package).name === 'string' &&
	typeof (value as Package).source === 'string';

/** A cached list, or null when there is none: missing, not JSON or not an array. */
function cacheOf(value: unknown): Package[] | null {
	if (!Array.isArray(value)) return null;
	return withoutSelf(value.filter(isPackage));
}

// A refused write is ignored: the lists in memory stay right until the program ends, and the
// next successful scan writes again.
const installedCacheStore = new Persisted<Package[] | null>(INSTALLED_CACHE_KEY, cacheOf);
const updatesCacheStore = new Persisted<Package[] | null>(UPDATES_CACHE_KEY, cacheOf);
const lastCheckedStore = new Persisted<number | null>(LAST_CHECKED_KEY, (value) => {
	const checked = Number(value);
	return Number.isFinite(checked) && checked > 0 ? checked : null;
});
const ignoredStore = new Persisted<string[]>(IGNORED_UPDATES_KEY, (value) =>
	Array.isArray(value) ? value.filter((key): key is string => typeof key === 'string') : []
);

/** A store whose value is replaced whole, never changed in place (so lists are not proxied). */
class Replaced<T> {
	current = $state.raw() as T;
	constructor(value: T) {
		this.current = value;
	}
}

const installedCache = installedCacheStore.read();
const updatesCache = updatesCacheStore.read();

export const installedStore = new Replaced<Package[]>(installedCache ?? []);
export const installedLoading = $state({ current: false });
export const installedReady = $state({ current: installedCache !== null });
/**
 * Whether the installed list can say of any package that it is not installed: a cached or full
 * list, or the end of a refresh that asks for no more than the registry. The registry's list names
 * programs, not the managers' packages, so until then an app's card offers neither Install nor
 * Installed.
 */
export const installedChecked = $state({ current: installedCache !== null });
/** When the last successful full installed scan ended, in milliseconds since 1970. */
export const lastChecked = $state<{ current: number | null }>({ current: lastCheckedStore.read() });
export const updatesStore = new Replaced<Package[]>(updatesCache ?? []);
export const updatesLoading = $state({ current: false });
export const ignoredUpdateKeys = new Replaced<ReadonlySet<string>>(new Set(ignoredStore.read()));
ignoredStore.write([...ignoredUpdateKeys.current]);

const keys = $derived(new Set(installedStore.current.map((pkg) => packageKey(pkg.source, pkg.id))));
const actionable = $derived(updatesStore.current.filter((pkg) => !ignoredUpdateKeys.current.has(updateKey(pkg))));
const ignored = $derived(updatesStore.current.filter((pkg) => ignoredUpdateKeys.current.has(updateKey(pkg))));

/** The package keys of the installed list. */
export const installedKeys = {
	get current(): ReadonlySet<string> {
		return keys;
	}
};
/** The updates the user has not ignored, in list order. */
export const actionableUpdates = {
	get current(): Package[] {
		return actionable;
	}
};
export const ignoredUpdates = {
	get current(): Package[] {
		return ignored;
	}
};
/** The number of actionable updates: the tray's tooltip shows it. */
export const updateCount = {
	get current(): number {
		return actionable.length;
	}
};

// One scan of each list at a time. A forced refresh asked for while one runs is remembered and
// runs once it ends, so a list is never left older than the last change the user made.
interface ScanState {
	running: Promise<void> | null;
	followUp: Promise<void> | null;
	/** The sources key of the last successful full scan. */
	lastKey: string | null;
	/** Whether a list exists, cached or fresh. */
	exists: boolean;
}

const installedScan: ScanState = { running: null, followUp: null, lastKey: null, exists: installedCache !== null };
const updatesScan: ScanState = { running: null, followUp: null, lastKey: null, exists: updatesCache !== null };

function refresh(
	state: ScanState,
	force: boolean,
	again: () => Promise<void>,
	scan: (sources: Source[], key: string) => Promise<void> | null
): Promise<void> {
	if (state.running) {
		if (!force) return state.running;
		state.followUp ??= state.running.then(() => {
			state.followUp = null;
			return again();
		});
		return state.followUp;
	}
	const sources = [...managers.enabledSources];
	const key = sourcesKey(sources);
	if (!force && state.exists && key === state.lastKey) return Promise.resolve();
	const started = scan(sources, key);
	if (!started) return Promise.resolve();
	const running = started.finally(() => {
		if (state.running === running) state.running = null;
	});
	state.running = running;
	return running;
}

// The registry pass that fills an empty Library, while it runs. The managers' scans start once it
// has answered: started beside them it competes with every manager's start and lands late.
let registryPass: Promise<void> | null = null;

async function scanInstalled(sources: Source[], key: string, full: boolean) {
	// The full scan counts as running from before the fast pass, so no second call starts one.
	if (full) installedLoading.current = true;
	try {
		// The registry list only fills a Library that has nothing yet; it never replaces a full list.
		if (sources.includes('winget') && !installedReady.current) {
			const pass = listInstalledFast()
				.then((list) => {
					const rows = withoutSelf(list);
					if (installedReady.current || rows.length === 0) return;
					installedStore.current = rows;
					installedReady.current = true;
				})
				.catch(() => {
					// The full scan still fills the list.
				})
				.finally(() => {
					if (registryPass === pass) registryPass = null;
				});
			registryPass = pass;
			await pass;
		}
		if (!full) {
			installedChecked.current = true;
			return;
		}
		try {
			const list = withoutSelf(await listInstalled(sources));
			const now = Date.now();
			installedStore.current = list;
			installedReady.current = true;
			installedScan.lastKey = key;
			installedScan.exists = true;
			lastChecked.current = now;
			installedCacheStore.write(list);
			lastCheckedStore.write(now);
		} catch {
			// A failed scan keeps the list, its cache and the time of the last good one.
		}
	} finally {
		if (full) {
			installedLoading.current = false;
			// A failed scan cannot tell either, and no other is coming: the cards fall back to the list.
			installedChecked.current = true;
		}
	}
}

/** Refreshes the installed list: at once from the registry when there is none, then in full. */
export function refreshInstalled(force = false): Promise<void> {
	return refresh(
		installedScan,
		force,
		() => refreshInstalled(true),
		(sources, key) => {
			const full = force || settings.refreshOnStartup;
			if (!full && !(sources.includes('winget') && !installedReady.current)) {
				installedChecked.current = true;
				return null;
			}
			return scanInstalled(sources, key, full);
		}
	);
}

async function scanUpdates(sources: Source[], key: string) {
	updatesLoading.current = true;
	try {
		if (registryPass) await registryPass;
		const list = withoutSelf(await listUpdates(sources));
		updatesStore.current = list;
		updatesScan.lastKey = key;
		updatesScan.exists = true;
		updatesCacheStore.write(list);
	} catch {
		// A failed scan keeps the list and its cache.
	} finally {
		updatesLoading.current = false;
	}
}

/** Refreshes the update list; a plain call scans only when the sources changed or none exists. */
export function refreshUpdates(force = false): Promise<void> {
	return refresh(
		updatesScan,
		force,
		() => refreshUpdates(true),
		(sources, key) => (force || settings.refreshOnStartup ? scanUpdates(sources, key) : null)
	);
}

/** Both lists, forced and together; answers when both have ended. */
export async function refreshAll(): Promise<void> {
	await Promise.all([refreshInstalled(true), refreshUpdates(true)]);
}

function setIgnored(next: Set<string>) {
	ignoredUpdateKeys.current = next;
	ignoredStore.write([...next]);
}

/** Hides this offer of an update; a newer version offered later is actionable again. */
export function ignoreUpdate(pkg: Package) {
	const key = updateKey(pkg);
	if (ignoredUpdateKeys.current.has(key)) return;
	setIgnored(new Set([...ignoredUpdateKeys.current, key]));
}

export function unignoreUpdate(pkg: Package) {
	const key = updateKey(pkg);
	if (!ignoredUpdateKeys.current.has(key)) return;
	const next = new Set(ignoredUpdateKeys.current);
	next.delete(key);
	setIgnored(next);
}
