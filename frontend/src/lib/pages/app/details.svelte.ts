// The details a source reports for the page's package. Only the newest request may change what
// is shown: an older answer arriving late neither shows its package nor ends the loading.
import { appInfo, type Package, type Source } from '$lib/bridge';

export class AppDetails {
	details = $state.raw<Package | null>(null);
	loading = $state(false);
	#ticket = 0;

	/** Drops what is shown and any request still out. */
	clear() {
		this.#ticket += 1;
		this.details = null;
		this.loading = false;
	}

	/** Asks the package's source afresh. */
	loadFromSource(source: Source, id: string): Promise<void> {
		return this.load(() => appInfo(source, id));
	}

	/** Asks afresh; a failure leaves the app without details. */
	async load(fetch: () => Promise<Package | null>): Promise<void> {
		const ticket = ++this.#ticket;
		this.details = null;
		this.loading = true;
		let answer: Package | null = null;
		try {
			answer = await fetch();
		} catch {
			answer = null;
		}
		if (ticket !== this.#ticket) return;
		this.details = answer ?? null;
		this.loading = false;
	}
}
