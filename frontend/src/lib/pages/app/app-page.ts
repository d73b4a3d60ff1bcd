// What the app page derives from its route and the stores: where "Back" goes, the package the
// route names, the catalog entry, the variants on offer and the installed and update records.
import type { CuratedApp, CuratedFile, CuratedVariant, Package, Source } from '$lib/bridge';
import { isSource } from '$lib/model/catalog-entry';
import { decodeOnce } from '$lib/model/percent';

// Backslashes and control characters are what browsers drop or read as "/" when they parse an
// address, so a path holding one may resolve to another host.
// eslint-disable-next-line no-control-regex -- control characters are what it looks for
const UNSAFE_BACK = /[\\\u0000-\u001f\u007f-\u009f]/;

const ownPath = (path: string) => path.startsWith('/') && !path.startsWith('//') && !UNSAFE_BACK.test(path);

/**
 * Where "Back" and Escape go: `back` when it is a path of this page's own origin, else the
 * Library for the legacy `from=installed`, else home. `origin` is the page's own origin.
 */
export function backTarget(back: string | null, from: string | null, origin: string): string {
	const fallback = from === 'installed' ? '/?view=library' : '/';
	if (back === null || !ownPath(back)) return fallback;
	let resolved: URL;
	try {
		const own = new URL(origin).origin;
		resolved = new URL(back, own);
		if (resolved.origin !== own) return fallback;
	} catch {
		return fallback;
	}
	// The path as the navigation will have it: dot segments can make one that is read as another
	// host ("/..//host" becomes "//host"), so the normalised form is checked again.
	const normal = resolved.pathname + resolved.search + resolved.hash;
	return ownPath(normal) ? normal : '/';
}

/**
 * The source and id an "/app/{source}/{id}" path names, the id percent-decoded exactly once;
 * null when the path names no such page.
 */
export function routePackage(pathname: string): { source: Source; id: string } | null {
	const match = /^\/app\/([^/]+)\/(.*)$/.exec(pathname);
	if (!match || !isSource(match[1])) return null;
	return { source: match[1], id: decodeOnce(match[2].replace(/\/+$/, '')) };
}

/** The first catalog app, in the catalog's order, whose own source and lower-cased id are the route's. */
export function catalogEntry(file: CuratedFile | null, source: Source, id: string): CuratedApp | null {
	if (!file) return null;
	const key = id.toLowerCase();
	for (const category of file.categories) {
		for (const app of category.apps) {
			if (app.source === source && app.id.toLowerCase() === key) return app;
		}
	}
	return null;
}

/**
 * The variants the page offers: the entry's own and its alternates, one per source and only of
 * sources not switched off; the route's package alone when there is no entry or nothing is left.
 */
export function offeredVariants(
	entry: CuratedApp | null,
	source: Source,
	id: string,
	managers: Partial<Record<Source, boolean>>
): CuratedVariant[] {
	const route = [{ source, id }];
	if (!entry) return route;
	const offered: CuratedVariant[] = [];
	for (const variant of [entry, ...(entry.alternates ?? [])]) {
		if (managers[variant.source] === false) continue;
		if (offered.some((kept) => kept.source === variant.source)) continue;
		offered.push({ source: variant.source, id: variant.id });
	}
	return offered.length > 0 ? offered : route;
}

/** The first offered variant the list holds, with the package that holds it. */
export function findRecord(
	variants: readonly CuratedVariant[],
	list: readonly Package[]
): { variant: CuratedVariant; pkg: Package } | null {
	for (const variant of variants) {
		const key = variant.id.toLowerCase();
		const pkg = list.find((candidate) => candidate.source === variant.source && candidate.id.toLowerCase() === key);
		if (pkg) return { variant, pkg };
	}
	return null;
}

export interface AppView {
	name: string;
	homepage: string | null;
	iconHint: string | null;
	description: string | null;
	tags: string[];
	donate: string | null;
	releaseNotes: string | null;
	publisher: string | null;
	latestVersion: string | null;
}

const given = (text: string | null | undefined) => (text ? text : null);

/** The page's texts, from the entry first, then the source's details, then the lists. */
export function appView(
	entry: CuratedApp | null,
	details: Package | null,
	installed: Package | null,
	id: string
): AppView {
	const homepage = given(entry?.homepage) ?? given(details?.homepage);
	return {
		name: given(entry?.name) ?? given(details?.name) ?? given(installed?.name) ?? id,
		homepage,
		iconHint: given(entry?.icon) ?? homepage,
		description: given(entry?.description) ?? given(details?.description),
		tags: entry?.tags ?? [],
		donate: given(entry?.donate),
		releaseNotes: given(entry?.releaseNotes),
		publisher: given(details?.publisher),
		latestVersion: given(details?.version)
	};
}
