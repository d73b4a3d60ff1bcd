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
function readStored(key: string): string | null {
	try {
		return storage()?.getItem(key) ?? null;
	} catch {
		return null;
	}
}

/** The JSON value stored under `key`; undefined when absent, empty, unreadable or not JSON. */
function readStoredJson(key: string): unknown {
	const text = readStored(key);
	if (!text) return undefined;
	try {
		return JSON.parse(text);
	} catch {
		return undefined;
	}
}

/** Stores `text` under `key`; throws what the storage threw when it refuses (full, denied). */
function writeStored(key: string, text: string) {
	storage()?.setItem(key, text);
}

interface PersistedOptions {
	/** Kept as the plain text, not as JSON. */
	asText?: boolean;
	/** Told of a refused write; without it the refusal is ignored. The value in memory stays right. */
	onRefused?: (error: unknown) => void;
}

/**
 * One value kept under one key. `parse` turns what is stored (undefined when there is nothing,
 * or it cannot be read) into a value the store can use, so damage reads as a sound default.
 */
export class Persisted<T> {
	readonly #key: string;
	readonly #parse: (stored: unknown) => T;
	readonly #options: PersistedOptions;

	constructor(key: string, parse: (stored: unknown) => T, options: PersistedOptions = {}) {
		this.#key = key;
		this.#parse = parse;
		this.#options = options;
	}

	read(): T {
		return this.#parse(this.#options.asText ? (readStored(this.#key) ?? undefined) : readStoredJson(this.#key));
	}

	/** Never throws: a refusal (full, denied) goes to `onRefused`. */
	write(value: T): void {
		try {
			writeStored(this.#key, this.#options.asText ? String(value) : JSON.stringify(value));
		} catch (error) {
			this.#options.onRefused?.(error);
		}
	}
}
