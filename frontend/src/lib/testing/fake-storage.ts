// Browser storage for the store tests: a plain map, with a switch that makes writes fail as a
// full or refused storage does.
export class FakeStorage implements Storage {
	readonly items = new Map<string, string>();
	refuseWrites = false;

	get length() {
		return this.items.size;
	}

	clear() {
		this.items.clear();
	}

	getItem(key: string) {
		return this.items.get(key) ?? null;
	}

	key(index: number) {
		return [...this.items.keys()][index] ?? null;
	}

	removeItem(key: string) {
		this.items.delete(key);
	}

	setItem(key: string, value: string) {
		if (this.refuseWrites) throw new Error('QuotaExceededError');
		this.items.set(key, String(value));
	}

	/** The stored JSON value of a key, parsed. */
	json(key: string): unknown {
		const text = this.items.get(key);
		return text === undefined ? undefined : JSON.parse(text);
	}
}
