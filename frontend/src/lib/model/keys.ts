// Every key the front-end builds from a package's source and id. Keys are compared as texts, so
// each kind is built here and nowhere else.
import type { Package, Source } from '$lib/bridge';
import { trimSpace } from './text';

/** Keys the installed lists, hidden apps and the icon memo: source, ":" and the id in lower case. */
export function packageKey(source: Source | string, id: string): string {
	return `${source}:${id.toLowerCase()}`;
}

/** Keys an ignored update: the package key, ":" and the offered version, so a newer offer is new. */
export function updateKey(pkg: Pick<Package, 'source' | 'id' | 'availableVersion'>): string {
	return `${packageKey(pkg.source, pkg.id)}:${pkg.availableVersion ?? ''}`;
}

/**
 * Keys catalog membership: source, ":" and the id trimmed of Unicode white space and lower-cased,
 * the form the back-end's catalog overlay compares.
 */
export function catalogKey(source: Source | string, id: string): string {
	return `${source}:${trimSpace(id).toLowerCase()}`;
}

/** Keys a selected app; lower-cased like the package key, so one batch never holds a package twice. */
export function selectionKey(source: Source | string, id: string): string {
	return `${source}:${id.toLowerCase()}`;
}

/**
 * Pairs each item with the key a keyed list draws it by: its own key, or for a repeat of a key
 * already taken that key with a number, so that a list from outside (a back-end answer, a
 * catalog) never hands a keyed `{#each}` one key twice.
 */
export function keyed<T>(items: readonly T[], keyOf: (item: T) => string): { item: T; key: string }[] {
	const taken = new Set<string>();
	return items.map((item) => {
		const own = keyOf(item);
		let key = own;
		for (let repeat = 1; taken.has(key); repeat++) key = `${own}#${repeat}`;
		taken.add(key);
		return { item, key };
	});
}
