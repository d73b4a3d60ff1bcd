// Every key the front-end builds from a package's source and id. Keys are compared as texts, so
// each kind is built here and nowhere else.
import type { Package, Source } from '$lib/bridge';
import { trimSpace } from '$lib/apps/text';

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
