// What one app icon shows while its lookup runs, and which answer it keeps.
import type { Source } from '$lib/bridge';
import { icons } from '$lib/stores/icons.svelte';
import { settings } from '$lib/stores/settings.svelte';

export interface IconQuery {
	enabled: boolean;
	source: Source | null;
	id: string | null;
	homepage: string | null;
	steamGridKey: () => string;
	gameName: string | null;
}

export class IconLoader {
	#image = $state<string | null>(null);
	#loading = $state(false);
	// Each lookup gets its own number, so an answer asked for before the inputs or the icon cache
	// changed is dropped, even when it is for the same app.
	#request = 0;

	/** The icon's `data:` address; null while it loads or when there is none. */
	get image(): string | null {
		return this.#image;
	}

	get loading(): boolean {
		return this.#loading;
	}

	/** Drops the image shown so far and, when icons are on and the app is known, looks it up. */
	load({ enabled, source, id, homepage, steamGridKey, gameName }: IconQuery) {
		const token = ++this.#request;
		this.#image = null;
		if (!enabled || !source || !id) {
			this.#loading = false;
			return;
		}
		this.#loading = true;
		// The memo keeps the first answer, so the first lookup waits for the stored key.
		void settings
			.steamGridKeyReady()
			.then(() => icons.load(source, id, homepage, steamGridKey(), gameName))
			.then((answer) => {
				if (token !== this.#request) return;
				this.#image = answer;
				this.#loading = false;
			});
	}
}
