// What Discover lists, derived from the page's catalog copy, the settings and the installed keys.
import type { CuratedApp, CuratedCategory, CuratedFile, SearchGroup, Source } from '$lib/bridge';
import { packageKey } from '$lib/model/keys';

export interface Variant {
	source: Source;
	id: string;
}

/** The settings' per-source switches: a source is on unless its flag is exactly false. */
export type SourceFlags = Partial<Record<Source, boolean>>;

export type TagMode = 'all' | 'any';

/** One catalog app as Discover draws it, with the variants left after the source switches. */
export interface ListedApp {
	app: CuratedApp;
	variants: Variant[];
	/** source ":" id in lower case: repeats of one app across categories share it. */
	key: string;
}

export interface VisibleCategory {
	category: CuratedCategory;
	apps: ListedApp[];
}

export const UNCATEGORIZED = 'uncategorized';

const collator = new Intl.Collator();

/** The app's own package, then its alternates, without switched-off or repeated sources. */
export function enabledVariants(app: CuratedApp, flags: SourceFlags): Variant[] {
	const variants: Variant[] = [];
	for (const entry of [{ source: app.source, id: app.id }, ...(app.alternates ?? [])]) {
		if (flags[entry.source] === false) continue;
		if (variants.some((taken) => taken.source === entry.source)) continue;
		variants.push({ source: entry.source, id: entry.id });
	}
	return variants;
}

/** With the built-in apps switched off, only the user's own apps stay, in non-empty categories. */
export function shownCategories(catalog: CuratedFile | null | undefined, showCuratedApps: boolean): CuratedCategory[] {
	if (!catalog) return [];
	if (showCuratedApps) return catalog.categories;
	return catalog.categories
		.map((category) => ({ ...category, apps: category.apps.filter((app) => app.custom === true) }))
		.filter((category) => category.apps.length > 0);
}

export function listCategory(category: CuratedCategory, flags: SourceFlags): ListedApp[] {
	const listed: ListedApp[] = [];
	for (const app of category.apps) {
		const variants = enabledVariants(app, flags);
		if (variants.length > 0) listed.push({ app, variants, key: packageKey(app.source, app.id) });
	}
	return listed;
}

/** The shown categories with only the apps that have an enabled variant (empty ones kept). */
export function listCategories(shown: readonly CuratedCategory[], flags: SourceFlags): VisibleCategory[] {
	return shown.map((category) => ({ category, apps: listCategory(category, flags) }));
}

export function isInstalled(variants: readonly Variant[], installedKeys: ReadonlySet<string>): boolean {
	return variants.some((variant) => installedKeys.has(packageKey(variant.source, variant.id)));
}

/** Every tag with its number of app entries, sorted by character code. */
export function tagCounts(listed: readonly VisibleCategory[]): { tag: string; count: number }[] {
	const counts = new Map<string, number>();
	for (const { apps } of listed) {
		for (const { app } of apps) {
			for (const tag of new Set(app.tags ?? [])) counts.set(tag, (counts.get(tag) ?? 0) + 1);
		}
	}
	return [...counts.keys()].sort().map((tag) => ({ tag, count: counts.get(tag)! }));
}

export function passesTags(app: CuratedApp, selected: ReadonlySet<string>, mode: TagMode): boolean {
	if (selected.size === 0) return true;
	const tags = app.tags ?? [];
	const carries = (tag: string) => tags.includes(tag);
	return mode === 'all' ? [...selected].every(carries) : [...selected].some(carries);
}

/** The listed categories reduced to the apps that pass the tag filter, empty ones dropped. */
export function visibleCategories(
	listed: readonly VisibleCategory[],
	selected: ReadonlySet<string>,
	mode: TagMode
): VisibleCategory[] {
	const visible: VisibleCategory[] = [];
	for (const { category, apps } of listed) {
		const passing = selected.size === 0 ? apps : apps.filter(({ app }) => passesTags(app, selected, mode));
		if (passing.length > 0) visible.push({ category, apps: passing });
	}
	return visible;
}

function firstOfEach(apps: Iterable<ListedApp>): ListedApp[] {
	const seen = new Set<string>();
	const kept: ListedApp[] = [];
	for (const listed of apps) {
		if (seen.has(listed.key)) continue;
		seen.add(listed.key);
		kept.push(listed);
	}
	return kept;
}

/** The "All apps" count: distinct apps over the visible categories. */
export function distinctAppCount(visible: readonly VisibleCategory[]): number {
	const keys = new Set<string>();
	for (const { apps } of visible) for (const { key } of apps) keys.add(key);
	return keys.size;
}

export const displayName = (app: CuratedApp) => app.name || app.id;

/**
 * With "all", every visible app once, sorted by name; with one category, its apps once, unsorted.
 * A catalog may give two categories one id: the selection then lists the apps of both.
 */
export function listedApps(visible: readonly VisibleCategory[], selection: string): ListedApp[] {
	if (selection !== 'all') {
		return firstOfEach(visible.filter(({ category }) => category.id === selection).flatMap(({ apps }) => apps));
	}
	return firstOfEach(visible.flatMap(({ apps }) => apps)).sort((a, b) =>
		collator.compare(displayName(a.app), displayName(b.app))
	);
}

/** Catalog apps whose name, id or a tag holds the query, whatever the filter and category. */
export function catalogMatches(listed: readonly VisibleCategory[], query: string): ListedApp[] {
	const needle = query.trim().toLowerCase();
	if (!needle) return [];
	const holds = (text: string) => text.toLowerCase().includes(needle);
	return firstOfEach(
		listed
			.flatMap(({ apps }) => apps)
			.filter(({ app }) => holds(displayName(app)) || holds(app.id) || (app.tags ?? []).some(holds))
	);
}

/** The search groups not already shown as catalog matches (over main packages and alternates). */
export function remainingHits(results: readonly SearchGroup[], matches: readonly ListedApp[]): SearchGroup[] {
	const shown = new Set<string>();
	for (const { app } of matches) {
		shown.add(packageKey(app.source, app.id));
		for (const alternate of app.alternates ?? []) shown.add(packageKey(alternate.source, alternate.id));
	}
	return results.filter(
		(group) => !group.variants.some((variant) => shown.has(packageKey(variant.source, variant.id)))
	);
}

/**
 * What a finished search shows below the catalog matches: the remaining hits, a note that nothing
 * was found, or nothing at all when every hit is already drawn as a catalog card.
 */
export function searchOutcome(
	results: readonly SearchGroup[],
	matches: readonly ListedApp[],
	hits: readonly SearchGroup[]
): 'hits' | 'none' | 'no-manager-results' | 'no-results' {
	if (hits.length > 0) return 'hits';
	if (results.length > 0) return 'none';
	return matches.length === 0 ? 'no-results' : 'no-manager-results';
}

/** The keys of the apps that sit in the visible "uncategorized" category, which may be moved. */
export function movableKeys(visible: readonly VisibleCategory[]): Set<string> {
	const home = visible.find(({ category }) => category.id === UNCATEGORIZED);
	return new Set(home ? home.apps.map(({ key }) => key) : []);
}

/**
 * Every category of the catalog but "uncategorized", as "Move to {title}" offers them; a move
 * goes by id, so an id that two categories share is offered once, with the first one's title.
 */
export function moveTargets(catalog: CuratedFile | null | undefined): { id: string; title: string }[] {
	const ids = new Set<string>();
	return (catalog?.categories ?? [])
		.filter((category) => {
			if (category.id === UNCATEGORIZED || ids.has(category.id)) return false;
			ids.add(category.id);
			return true;
		})
		.map((category) => ({ id: category.id, title: category.title || category.id }));
}

/** The variant a batch installs: the preferred source's, else the first. */
export function preferredVariant<V extends { source: Source }>(variants: readonly V[], preferred: Source | null): V {
	return variants.find((variant) => preferred !== null && variant.source === preferred) ?? variants[0];
}
