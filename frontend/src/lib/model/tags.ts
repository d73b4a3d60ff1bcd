// Tags as the catalog holds them: a tag repeated on one app counts once, so every list of an
// app's tags keeps each tag once, in its first place.
import type { CuratedFile } from '$lib/bridge/types';

/** The tags without repeats, in the order of their first appearance. */
export function uniqueTags(tags: readonly string[]): string[] {
	return [...new Set(tags)];
}

/** The tags as saved: each trimmed, empty ones dropped, then each once. */
export function cleanTags(tags: readonly string[]): string[] {
	return uniqueTags(tags.map((tag) => tag.trim()).filter((tag) => tag !== ''));
}

/** The tags of a "Tags (comma-separated)" field as saved. */
export const splitTags = (text: string) => cleanTags(text.split(','));

/** The catalog with every app's tags once each; an answer that is no catalog passes unchanged. */
export function withUniqueTags(file: CuratedFile): CuratedFile {
	if (!Array.isArray(file?.categories)) return file;
	return {
		...file,
		categories: file.categories.map((category) => ({
			...category,
			apps: category.apps.map((app) => (app.tags ? { ...app, tags: uniqueTags(app.tags) } : app))
		}))
	};
}
