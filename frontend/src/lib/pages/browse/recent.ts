// The recent searches of Discover: at most six texts, newest first, kept in browser storage.

export const RECENT_KEY = 'marl-recent-searches';
export const RECENT_LIMIT = 6;

/**
 * The stored list; anything not a list of texts reads as none. A text stored again (ignoring
 * letter case) keeps only its first place, as recording one does.
 */
export function recentOf(value: unknown): string[] {
	if (!Array.isArray(value)) return [];
	const seen = new Set<string>();
	return value
		.filter((entry): entry is string => typeof entry === 'string')
		.filter((entry) => {
			const lower = entry.toLowerCase();
			if (seen.has(lower)) return false;
			seen.add(lower);
			return true;
		})
		.slice(0, RECENT_LIMIT);
}

/** `text` first, without other entries equal to it ignoring letter case, cut to the limit. */
export function withRecent(list: readonly string[], text: string): string[] {
	const lower = text.toLowerCase();
	return [text, ...list.filter((entry) => entry.toLowerCase() !== lower)].slice(0, RECENT_LIMIT);
}
