// The recent searches of Discover: at most six texts, newest first, kept in browser storage.

export const RECENT_KEY = 'marl-recent-searches';
export const RECENT_LIMIT = 6;

/** The stored list; anything unreadable or not a list of texts reads as none. */
export function readRecent(storage: Pick<Storage, 'getItem'> | undefined): string[] {
	try {
		const value: unknown = JSON.parse(storage?.getItem(RECENT_KEY) ?? 'null');
		if (!Array.isArray(value)) return [];
		return value.filter((entry): entry is string => typeof entry === 'string').slice(0, RECENT_LIMIT);
	} catch {
		return [];
	}
}

/** `text` first, without other entries equal to it ignoring letter case, cut to the limit. */
export function withRecent(list: readonly string[], text: string): string[] {
	const lower = text.toLowerCase();
	return [text, ...list.filter((entry) => entry.toLowerCase() !== lower)].slice(0, RECENT_LIMIT);
}

export function writeRecent(storage: Pick<Storage, 'setItem'> | undefined, list: readonly string[]): void {
	try {
		storage?.setItem(RECENT_KEY, JSON.stringify(list));
	} catch {
		// A refused write only loses the list at the next start.
	}
}
