// The page's theme: the system's colour preference, and the root element's attributes from it and
// the settings.
import { themeAttributes } from '$lib/model/theme';
import { settings } from '$lib/stores/settings.svelte';

/** The part of a media query the theme reads: whether it matches, and its changes. */
type SchemeQuery = Pick<MediaQueryList, 'matches' | 'addEventListener' | 'removeEventListener'>;

class Theme {
	#systemDark = $state(false);

	/** Whether the system prefers dark colours, as last told by `followSystem`. */
	get systemDark() {
		return this.#systemDark;
	}

	/** The root element's attributes for the settings and the system's preference now. */
	get attributes() {
		return themeAttributes(settings, this.#systemDark);
	}

	/** Follows the system's dark-scheme query until the answered stop is called. */
	followSystem(query: SchemeQuery): () => void {
		const follow = () => (this.#systemDark = query.matches);
		follow();
		query.addEventListener('change', follow);
		return () => query.removeEventListener('change', follow);
	}
}

export const theme = new Theme();
