// What the Library lists, derived from the installed list, the hidden keys and the catalog copy.
import type { CuratedFile, Package, Source } from '$lib/bridge';
import { packageKey } from '$lib/model/keys';

export interface GroupRow {
	key: string;
	label: string;
	managed: boolean;
}

export type GroupOf = (pkg: Package) => string;

export const isHidden = (pkg: Package, hidden: ReadonlySet<string>) => hidden.has(packageKey(pkg.source, pkg.id));

const collator = new Intl.Collator();

/** The installed list sorted by name, once per list, so that filtering keeps the order. */
export function sortedByName(installed: readonly Package[]): Package[] {
	return [...installed].sort((a, b) => collator.compare(a.name, b.name));
}

/** The groups with at least one package that is not hidden, in table order, with their counts. */
export function groupCounts(
	installed: readonly Package[],
	hidden: ReadonlySet<string>,
	groupOf: GroupOf,
	groups: readonly GroupRow[]
): { group: GroupRow; count: number }[] {
	const counts = new Map<string, number>();
	for (const pkg of installed) {
		if (isHidden(pkg, hidden)) continue;
		const key = groupOf(pkg);
		counts.set(key, (counts.get(key) ?? 0) + 1);
	}
	return groups.map((group) => ({ group, count: counts.get(group.key) ?? 0 })).filter(({ count }) => count > 0);
}

export interface CatalogDetail {
	description?: string;
	tags?: string[];
}

/** Description and tags for each package key of every catalog app and its alternates. */
export function catalogDetails(catalog: CuratedFile | null | undefined): Map<string, CatalogDetail> {
	const details = new Map<string, CatalogDetail>();
	for (const category of catalog?.categories ?? []) {
		for (const app of category.apps) {
			for (const variant of [{ source: app.source, id: app.id }, ...(app.alternates ?? [])]) {
				const key = packageKey(variant.source, variant.id);
				const detail = details.get(key) ?? {};
				if (app.description) detail.description = app.description;
				if (app.tags && app.tags.length > 0) detail.tags = app.tags;
				details.set(key, detail);
			}
		}
	}
	return details;
}

const nameKey = (name: string) => name.trim().toLowerCase();

/** For apps installed through the package managers: name → the sources that installed it. */
export function alsoViaMap(
	installed: readonly Package[],
	groupOf: GroupOf,
	managed: ReadonlySet<string>
): Map<string, Source[]> {
	const map = new Map<string, Source[]>();
	for (const pkg of installed) {
		if (!managed.has(groupOf(pkg))) continue;
		const name = nameKey(pkg.name);
		if (!name) continue;
		const sources = map.get(name);
		if (!sources) map.set(name, [pkg.source]);
		else if (!sources.includes(pkg.source)) sources.push(pkg.source);
	}
	return map;
}

export function rowDescription(
	pkg: Package,
	details: ReadonlyMap<string, CatalogDetail>,
	alsoVia: ReadonlyMap<string, Source[]>
): string {
	const known = details.get(packageKey(pkg.source, pkg.id))?.description;
	let text = known ?? (pkg.version ? `${pkg.id} · ${pkg.version}` : pkg.id);
	const sources = alsoVia.get(nameKey(pkg.name));
	if (sources && sources.length >= 2) {
		const others = sources.filter((source) => source !== pkg.source);
		if (others.length > 0) text += ` · also via ${others.join(', ')}`;
	}
	return text;
}

export interface LibraryFilter {
	hidden: ReadonlySet<string>;
	showHidden: boolean;
	filter: string;
	/** "all" or a group key. */
	group: string;
	groupOf: GroupOf;
}

/** A list sorted by name with what the filter compares, worked out once per list, not per key. */
export interface LibraryIndex {
	sorted: readonly Package[];
	/** By place in `sorted`: the lower-cased name and id, and the package key. */
	names: string[];
	ids: string[];
	keys: string[];
}

export function libraryIndex(sorted: readonly Package[]): LibraryIndex {
	return {
		sorted,
		names: sorted.map((pkg) => pkg.name.toLowerCase()),
		ids: sorted.map((pkg) => pkg.id.toLowerCase()),
		keys: sorted.map((pkg) => packageKey(pkg.source, pkg.id))
	};
}

/** The rows of the Library, in the index's order. */
export function listedPackages(index: LibraryIndex, options: LibraryFilter): Package[] {
	const needle = options.filter.trim().toLowerCase();
	const rows: Package[] = [];
	index.sorted.forEach((pkg, i) => {
		if (!options.showHidden && options.hidden.has(index.keys[i])) return;
		if (needle && !index.names[i].includes(needle) && !index.ids[i].includes(needle)) return;
		if (options.group !== 'all' && options.groupOf(pkg) !== options.group) return;
		rows.push(pkg);
	});
	return rows;
}

/** `previous` when `next` holds the same packages in the same order, so nothing drawn from it changes. */
export function sameRowsOr(previous: readonly Package[], next: Package[]): readonly Package[] {
	return next.length === previous.length && next.every((pkg, i) => pkg === previous[i]) ? previous : next;
}
