// Which view the browse page at "/" shows, and the tag Discover selects when it next opens.
import { goto } from '$app/navigation';

export type BrowseView = 'discover' | 'library';

/** Which view the browse page at "/" shows. */
export const browseView = $state<{ current: BrowseView }>({ current: 'discover' });
/** The tag Discover selects when it next opens. */
export const pendingTag = $state<{ current: string | null }>({ current: null });

export function filterByTag(tag: string) {
	pendingTag.current = tag;
	void goto('/');
}
