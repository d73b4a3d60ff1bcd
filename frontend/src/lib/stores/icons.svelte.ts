// The icon lookups of the running program: one memoised answer per app, a few asked at once, and
// the re-download of the icons not yet cached.
import {
	appIcon,
	clearIconCache as clearIconCacheCommand,
	getCurated,
	onIconRefetchProgress,
	refetchMissingIcons as refetchMissingIconsCommand
} from '$lib/bridge';
import type { CuratedFile, IconItem, Package, Source, Unlisten } from '$lib/bridge';
import { categorize } from '$lib/model/groups';
import { packageKey } from '$lib/model/keys';
import { packages } from './packages.svelte';
import { settings } from './settings.svelte';

/** Raised at every reset of the icon memo, so each icon asks again. */
export const iconCacheVersion = $state({ current: 0 });

export type IconRefetchStatus =
	{ status: 'idle' } | { status: 'running'; current: number; total: number } | { status: 'done'; message: string };

export const iconRefetch = $state<{ current: IconRefetchStatus }>({ current: { status: 'idle' } });

// One pending or settled `app_icon` answer per app, for as long as the program runs.
const iconMemo = new Map<string, Promise<string | null>>();

// The back-end looks icons up four at a time; sending more at once would only fill the page's
// few connections to it, and every other command would wait behind them.
const ICON_CALLS_AT_ONCE = 4;
let iconCallsRunning = 0;
const iconCallsWaiting: (() => void)[] = [];

async function iconCall<T>(call: () => Promise<T>): Promise<T> {
	if (iconCallsRunning >= ICON_CALLS_AT_ONCE) await new Promise<void>((go) => iconCallsWaiting.push(go));
	else iconCallsRunning += 1;
	try {
		return await call();
	} finally {
		// The next waiting call takes this one's place.
		const next = iconCallsWaiting.shift();
		if (next) next();
		else iconCallsRunning -= 1;
	}
}

/** The memoised icon of an app: a `data:` address or null; never fails. */
export function loadIcon(
	source: Source,
	id: string,
	homepage: string | null | undefined,
	steamGridKey: string | null | undefined,
	gameName: string | null | undefined
): Promise<string | null> {
	const key = packageKey(source, id);
	const known = iconMemo.get(key);
	if (known) return known;
	const args = {
		source,
		id,
		homepage: homepage ?? null,
		steamgridKey: steamGridKey ? steamGridKey : null,
		gameName: gameName ? gameName : null
	};
	// Started once the memo holds it; a lookup still waiting when the memo was reset is no
	// longer wanted.
	const answer: Promise<string | null> = Promise.resolve()
		.then(() =>
			iconCall(async () => {
				if (iconMemo.get(key) !== answer) return null;
				const icon = await appIcon(args.source, args.id, args.homepage, args.steamgridKey, args.gameName);
				return typeof icon === 'string' ? icon : null;
			})
		)
		.catch(() => null);
	iconMemo.set(key, answer);
	return answer;
}

function resetIconMemo() {
	iconMemo.clear();
	iconCacheVersion.current += 1;
}

/** Empties the memo and the cache on disk; every icon asks again, whether or not the clear worked. */
export async function clearIconCache(): Promise<void> {
	iconMemo.clear();
	try {
		await clearIconCacheCommand();
	} catch (error) {
		console.error('clear icon cache failed', error);
	}
	iconCacheVersion.current += 1;
}

/** What to fetch: the catalog's apps, then the installed games, once per app. */
export function missingIconItems(file: CuratedFile, installed: readonly Package[]): IconItem[] {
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

export function refetchMessage(fetched: number, failed: number): string {
	if (fetched === 0 && failed === 0) return 'No missing icons.';
	if (failed === 0) return `Downloaded ${fetched} missing ${fetched === 1 ? 'icon' : 'icons'}.`;
	return `Downloaded ${fetched}, ${failed} still unavailable.`;
}

let refetching = false;

/** Downloads the icons not yet cached; reports only through `iconRefetch`. */
export async function refetchMissingIcons(): Promise<void> {
	if (refetching) return;
	refetching = true;
	iconRefetch.current = { status: 'running', current: 0, total: 0 };
	let live = true;
	let unlisten: Unlisten | null = null;
	try {
		unlisten = await onIconRefetchProgress(({ current, total }) => {
			if (live) iconRefetch.current = { status: 'running', current, total };
		});
		const items = missingIconItems(await getCurated(), packages.installed);
		await settings.steamGridKeyReady();
		const { fetched, failed } = await refetchMissingIconsCommand(items, settings.steamGridKey || null);
		live = false;
		resetIconMemo();
		iconRefetch.current = { status: 'done', message: refetchMessage(fetched, failed) };
	} catch (error) {
		live = false;
		console.error('refetch missing icons failed', error);
		iconRefetch.current = { status: 'done', message: 'Could not re-download icons.' };
	} finally {
		refetching = false;
		unlisten?.().catch(() => undefined);
	}
}
