// The icon lookups of the running program: one memoised answer per app, a few asked at once, and
// the re-download of the icons not yet cached.
import { appIcon, clearIconCache, getCurated, onIconRefetchProgress, refetchMissingIcons } from '$lib/bridge';
import type { CuratedFile, IconItem, Package, Source, Unlisten } from '$lib/bridge';
import { categorize } from '$lib/model/groups';
import { packageKey } from '$lib/model/keys';
import { packages } from './packages.svelte';
import { settings } from './settings.svelte';

export type IconRefetchStatus =
	{ status: 'idle' } | { status: 'running'; current: number; total: number } | { status: 'done'; message: string };

// The back-end looks icons up four at a time; sending more at once would only fill the page's
// few connections to it, and every other command would wait behind them.
const ICON_CALLS_AT_ONCE = 4;

/** What to fetch: the catalog's apps, then the installed games, once per app. */
function missingIconItems(file: CuratedFile, installed: readonly Package[]): IconItem[] {
	const items: IconItem[] = [];
	const seen = new Set<string>();
	const add = (item: IconItem) => {
		const key = packageKey(item.source, item.id);
		if (seen.has(key)) return;
		seen.add(key);
		items.push(item);
	};
	for (const category of file.categories) {
		for (const app of category.apps) {
			add({ source: app.source, id: app.id, homepage: app.icon ?? app.homepage ?? null, gameName: null });
		}
	}
	for (const pkg of installed) {
		if (categorize(pkg) !== 'games') continue;
		add({ source: pkg.source, id: pkg.id, homepage: pkg.homepage ?? null, gameName: pkg.name });
	}
	return items;
}

function refetchMessage(fetched: number, failed: number): string {
	if (fetched === 0 && failed === 0) return 'No missing icons.';
	if (failed === 0) return `Downloaded ${fetched} missing ${fetched === 1 ? 'icon' : 'icons'}.`;
	return `Downloaded ${fetched}, ${failed} still unavailable.`;
}

class Icons {
	#version = $state(0);
	#refetch = $state.raw<IconRefetchStatus>({ status: 'idle' });
	// One pending or settled `app_icon` answer per app, for as long as the program runs.
	readonly #memo = new Map<string, Promise<string | null>>();
	#callsRunning = 0;
	readonly #callsWaiting: (() => void)[] = [];

	/** Raised at every reset of the memo, so each icon asks again. */
	get version(): number {
		return this.#version;
	}

	/** How the last re-download of the missing icons went, or that it runs. */
	get refetchStatus(): IconRefetchStatus {
		return this.#refetch;
	}

	/** The memoised icon of an app: a `data:` address or null; never fails. */
	load(
		source: Source,
		id: string,
		homepage: string | null | undefined,
		steamGridKey: string | null | undefined,
		gameName: string | null | undefined
	): Promise<string | null> {
		const key = packageKey(source, id);
		const known = this.#memo.get(key);
		if (known) return known;
		// Started once the memo holds it; a lookup still waiting when the memo was reset is no
		// longer wanted.
		const answer: Promise<string | null> = Promise.resolve()
			.then(() =>
				this.#call(async () => {
					if (this.#memo.get(key) !== answer) return null;
					const icon = await appIcon(source, id, homepage ?? null, steamGridKey ?? null, gameName ?? null);
					return typeof icon === 'string' ? icon : null;
				})
			)
			.catch(() => null);
		this.#memo.set(key, answer);
		return answer;
	}

	/** Empties the memo and the cache on disk; every icon asks again, whether or not the clear worked. */
	async clearCache(): Promise<void> {
		this.#memo.clear();
		try {
			await clearIconCache();
		} catch (error) {
			console.error('clear icon cache failed', error);
		}
		this.#version += 1;
	}

	/** Downloads the icons not yet cached; reports only through `refetchStatus`. */
	async refetchMissing(): Promise<void> {
		if (this.#refetch.status === 'running') return;
		this.#refetch = { status: 'running', current: 0, total: 0 };
		let live = true;
		let unlisten: Unlisten | null = null;
		try {
			unlisten = await onIconRefetchProgress(({ current, total }) => {
				if (live) this.#refetch = { status: 'running', current, total };
			});
			const items = missingIconItems(await getCurated(), packages.installed);
			await settings.steamGridKeyReady();
			const { fetched, failed } = await refetchMissingIcons(items, settings.steamGridKey);
			live = false;
			this.#memo.clear();
			this.#version += 1;
			this.#refetch = { status: 'done', message: refetchMessage(fetched, failed) };
		} catch (error) {
			live = false;
			console.error('refetch missing icons failed', error);
			this.#refetch = { status: 'done', message: 'Could not re-download icons.' };
		} finally {
			unlisten?.().catch(() => undefined);
		}
	}

	async #call<T>(call: () => Promise<T>): Promise<T> {
		if (this.#callsRunning >= ICON_CALLS_AT_ONCE) await new Promise<void>((go) => this.#callsWaiting.push(go));
		else this.#callsRunning += 1;
		try {
			return await call();
		} finally {
			// The next waiting call takes this one's place.
			const next = this.#callsWaiting.shift();
			if (next) next();
			else this.#callsRunning -= 1;
		}
	}
}

export const icons = new Icons();
