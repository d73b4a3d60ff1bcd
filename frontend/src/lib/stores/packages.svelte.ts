// The installed apps and the available updates, for the whole window. Both start from their
// caches in browser storage and are refreshed from the package managers; the program's own
// entry is never listed.
import { listInstalled, listInstalledFast, listUpdates } from '$lib/bridge';
import type { Package, Source } from '$lib/bridge';
import { packageKey, updateKey } from '$lib/model/keys';
import { managers } from '$lib/stores/managers.svelte';
import { settings } from '$lib/stores/settings.svelte';
import { Persisted } from './browser-storage';

const INSTALLED_CACHE_KEY = 'marl-installed-cache';
const UPDATES_CACHE_KEY = 'marl-updates-cache';
const LAST_CHECKED_KEY = 'marl-last-checked';
const IGNORED_UPDATES_KEY = 'marl-ignored-updates';

const SELF = 'marl';

/** Whether a package is this program's own entry (only winget lists it). */
function isSelf(pkg: Package): boolean {
	if (pkg.source !== 'winget') return false;
	const endsWithSelf = (text: string) => text.endsWith(`\\${SELF}`) || text.endsWith(`/${SELF}`);
	if (pkg.name.trim().toLowerCase() === SELF) return true;
	if (endsWithSelf(pkg.id.toLowerCase())) return true;
	const location = (pkg.installLocation ?? '').replace(/[\\/]+$/, '').toLowerCase();
	return endsWithSelf(location);
}

const withoutSelf = (list: Package[]) => list.filter((pkg) => !isSelf(pkg));

/** The sources a scan asks, as one text: two scans of the same sources have the same key. */
const sourcesKey = (sources: readonly Source[]) => [...sources].sort().join(',');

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

// Each list is replaced whole, never changed in place, so the lists are not proxied.
class Packages {
	#installed = $state.raw<Package[]>([]);
	#installedLoading = $state(false);
	#installedReady = $state(false);
	#installedChecked = $state(false);
	#lastChecked = $state<number | null>(null);
	#updates = $state.raw<Package[]>([]);
	#updatesLoading = $state(false);
	#ignoredKeys = $state.raw<ReadonlySet<string>>(new Set());

	#installedKeys = $derived(new Set(this.#installed.map((pkg) => packageKey(pkg.source, pkg.id))));
	#actionable = $derived(this.#updates.filter((pkg) => !this.#ignoredKeys.has(updateKey(pkg))));
	#ignored = $derived(this.#updates.filter((pkg) => this.#ignoredKeys.has(updateKey(pkg))));

	#installedScan: ScanState;
	#updatesScan: ScanState;
	// The registry pass that fills an empty Library, while it runs. The managers' scans start once
	// it has answered: started beside them it competes with every manager's start and lands late.
	#registryPass: Promise<void> | null = null;

	constructor() {
		const installed = installedCacheStore.read();
		const updates = updatesCacheStore.read();
		this.#installed = installed ?? [];
		this.#installedReady = installed !== null;
		this.#installedChecked = installed !== null;
		this.#lastChecked = lastCheckedStore.read();
		this.#updates = updates ?? [];
		this.#ignoredKeys = new Set(ignoredStore.read());
		ignoredStore.write([...this.#ignoredKeys]);
		this.#installedScan = { running: null, followUp: null, lastKey: null, exists: installed !== null };
		this.#updatesScan = { running: null, followUp: null, lastKey: null, exists: updates !== null };
	}

	get installed(): Package[] {
		return this.#installed;
	}

	/** Whether a full installed scan runs. */
	get installedLoading(): boolean {
		return this.#installedLoading;
	}

	/** Whether an installed list exists, cached, from the registry or from a full scan. */
	get installedReady(): boolean {
		return this.#installedReady;
	}

	/**
	 * Whether the installed list can say of any package that it is not installed: a cached or full
	 * list, or the end of a refresh that asks for no more than the registry. The registry's list
	 * names programs, not the managers' packages, so until then an app's card offers neither
	 * Install nor Installed.
	 */
	get installedChecked(): boolean {
		return this.#installedChecked;
	}

	/** When the last successful full installed scan ended, in milliseconds since 1970. */
	get lastChecked(): number | null {
		return this.#lastChecked;
	}

	/** The package keys of the installed list. */
	get installedKeys(): ReadonlySet<string> {
		return this.#installedKeys;
	}

	/** Every update offered, ignored or not. */
	get updates(): Package[] {
		return this.#updates;
	}

	get updatesLoading(): boolean {
		return this.#updatesLoading;
	}

	/** The update keys the user ignored. */
	get ignoredUpdateKeys(): ReadonlySet<string> {
		return this.#ignoredKeys;
	}

	/** The updates the user has not ignored, in list order. */
	get actionableUpdates(): Package[] {
		return this.#actionable;
	}

	get ignoredUpdates(): Package[] {
		return this.#ignored;
	}

	/** The number of actionable updates: the tray's tooltip shows it. */
	get updateCount(): number {
		return this.#actionable.length;
	}

	/** Refreshes the installed list: at once from the registry when there is none, then in full. */
	refreshInstalled(force = false): Promise<void> {
		return refresh(
			this.#installedScan,
			force,
			() => this.refreshInstalled(true),
			(sources, key) => {
				const full = force || settings.refreshOnStartup;
				if (!full && !(sources.includes('winget') && !this.#installedReady)) {
					this.#installedChecked = true;
					return null;
				}
				return this.#scanInstalled(sources, key, full);
			}
		);
	}

	/** Refreshes the update list; a plain call scans only when the sources changed or none exists. */
	refreshUpdates(force = false): Promise<void> {
		return refresh(
			this.#updatesScan,
			force,
			() => this.refreshUpdates(true),
			(sources, key) => (force || settings.refreshOnStartup ? this.#scanUpdates(sources, key) : null)
		);
	}

	/** Both lists, forced and together; answers when both have ended. */
	async refreshAll(): Promise<void> {
		await Promise.all([this.refreshInstalled(true), this.refreshUpdates(true)]);
	}

	/** Hides this offer of an update; a newer version offered later is actionable again. */
	ignoreUpdate(pkg: Package) {
		const key = updateKey(pkg);
		if (this.#ignoredKeys.has(key)) return;
		this.#setIgnored(new Set([...this.#ignoredKeys, key]));
	}

	unignoreUpdate(pkg: Package) {
		const key = updateKey(pkg);
		if (!this.#ignoredKeys.has(key)) return;
		const next = new Set(this.#ignoredKeys);
		next.delete(key);
		this.#setIgnored(next);
	}

	#setIgnored(next: Set<string>) {
		this.#ignoredKeys = next;
		ignoredStore.write([...next]);
	}

	async #scanInstalled(sources: Source[], key: string, full: boolean) {
		// The full scan counts as running from before the fast pass, so no second call starts one.
		if (full) this.#installedLoading = true;
		try {
			// The registry list only fills a Library that has nothing yet; it never replaces a full list.
			if (sources.includes('winget') && !this.#installedReady) {
				const pass = listInstalledFast()
					.then((list) => {
						const rows = withoutSelf(list);
						if (this.#installedReady || rows.length === 0) return;
						this.#installed = rows;
						this.#installedReady = true;
					})
					.catch(() => {
						// The full scan still fills the list.
					})
					.finally(() => {
						if (this.#registryPass === pass) this.#registryPass = null;
					});
				this.#registryPass = pass;
				await pass;
			}
			if (!full) {
				this.#installedChecked = true;
				return;
			}
			try {
				const list = withoutSelf(await listInstalled(sources));
				const now = Date.now();
				this.#installed = list;
				this.#installedReady = true;
				this.#installedScan.lastKey = key;
				this.#installedScan.exists = true;
				this.#lastChecked = now;
				installedCacheStore.write(list);
				lastCheckedStore.write(now);
			} catch {
				// A failed scan keeps the list, its cache and the time of the last good one.
			}
		} finally {
			if (full) {
				this.#installedLoading = false;
				// A failed scan cannot tell either, and no other is coming: the cards fall back to the list.
				this.#installedChecked = true;
			}
		}
	}

	async #scanUpdates(sources: Source[], key: string) {
		this.#updatesLoading = true;
		try {
			if (this.#registryPass) await this.#registryPass;
			const list = withoutSelf(await listUpdates(sources));
			this.#updates = list;
			this.#updatesScan.lastKey = key;
			this.#updatesScan.exists = true;
			updatesCacheStore.write(list);
		} catch {
			// A failed scan keeps the list and its cache.
		} finally {
			this.#updatesLoading = false;
		}
	}
}

export const packages = new Packages();
