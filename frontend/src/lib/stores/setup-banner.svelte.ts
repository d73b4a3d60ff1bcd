// The set-up banner's text. Manager detection answers after the first cards are drawn, so a
// banner that waited for it would push the page down under the reader's eyes: until detection
// answers, the banner says what it said at the end of the last page life, which on an everyday
// start is what detection then confirms.
import { setupBannerText } from '$lib/model/banner';
import { managers } from '$lib/stores/managers.svelte';
import { settings } from '$lib/stores/settings.svelte';
import { Persisted } from '$lib/stores/browser-storage';

const SETUP_BANNER_KEY = 'marl-setup-banner';

// What the last page life's detection gave; empty text for no banner. Without storage the next
// start shows the banner once detection answers.
const stored = new Persisted(SETUP_BANNER_KEY, (text) => (typeof text === 'string' ? text : ''), { asText: true });

class SetupBanner {
	readonly #remembered = stored.read();
	#detected = $derived(
		managers.statuses.length > 0 ? setupBannerText(managers.statuses, settings.managers) : undefined
	);

	/** The text to show, or null for no banner. */
	get text(): string | null {
		if (this.#detected !== undefined) return this.#detected;
		return this.#remembered ? this.#remembered : null;
	}

	/** Keeps the detected text for the next start; called whenever it may have changed. */
	remember() {
		if (this.#detected === undefined) return;
		stored.write(this.#detected ?? '');
	}
}

export const setupBanner = new SetupBanner();
