// Which view the browse page at "/" shows, and the tag Discover selects when it next opens.
import { goto } from '$app/navigation';

export type BrowseView = 'discover' | 'library';

class BrowseViewStore {
	#view = $state<BrowseView>('discover');
	#pendingTag = $state<string | null>(null);

	/** Which view the browse page at "/" shows. */
	get view(): BrowseView {
		return this.#view;
	}

	show(view: BrowseView) {
		this.#view = view;
	}

	/** The tag Discover selects when it next opens. */
	get pendingTag(): string | null {
		return this.#pendingTag;
	}

	/** The pending tag, handed over once. */
	takePendingTag(): string | null {
		const tag = this.#pendingTag;
		this.#pendingTag = null;
		return tag;
	}

	/** Opens Discover filtered by exactly `tag`. */
	filterByTag(tag: string) {
		this.#pendingTag = tag;
		void goto('/');
	}
}

export const browseView = new BrowseViewStore();
