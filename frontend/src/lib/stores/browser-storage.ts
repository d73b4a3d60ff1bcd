// The page's persistent browser storage as the stores use it: a store that is unavailable or
// throws reads as empty, and a refused write is reported to the caller rather than thrown.

function storage(): Storage | null {
	try {
		return globalThis.localStorage ?? null;
	} catch {
		return null;
	}
}

/** The text stored under `key`, or null when there is none or storage cannot be read. */
export function readStored(key: string): string | null {
	try {
		return storage()?.getItem(key) ?? null;
	} catch {
		return null;
	}
}

/** The JSON value stored under `key`; undefined when absent, empty, unreadable or not JSON. */
export function readStoredJson(key: string): unknown {
	const text = readStored(key);
	if (!text) return undefined;
	try {
		return JSON.parse(text);
	} catch {
		return undefined;
	}
}

/** Stores `text` under `key`; throws what the storage threw when it refuses (full, denied). */
export function writeStored(key: string, text: string) {
	storage()?.setItem(key, text);
}
