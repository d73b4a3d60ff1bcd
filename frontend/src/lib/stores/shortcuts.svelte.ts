// The frame's keyboard shortcuts and the shortcuts dialog they open; the other keys belong to the
// pages and dialogs.
import { goto } from '$app/navigation';
import { browseView, type BrowseView } from '$lib/stores/browse-view.svelte';
import { topModal } from '$lib/stores/modals.svelte';
import { isTextField } from '$lib/ui/text-field';

const currentPath = () => (typeof location === 'undefined' ? '' : location.pathname);

/** Shows a view of the browse page; away from it, only once the page has opened (a page may refuse to be left). */
async function openBrowseView(view: BrowseView, navigate: (path: string) => unknown, path: () => string) {
	if (path() === '/') {
		browseView.show(view);
		return;
	}
	await navigate('/');
	if (path() === '/') browseView.show(view);
}

class Shortcuts {
	#helpOpen = $state(false);

	/** Whether the shortcuts dialog is open. */
	get helpOpen(): boolean {
		return this.#helpOpen;
	}

	toggleHelp() {
		this.#helpOpen = !this.#helpOpen;
	}

	closeHelp() {
		this.#helpOpen = false;
	}

	/** The frame's own shortcuts; the others belong to the pages and dialogs. */
	handleKey(event: KeyboardEvent, navigate: (path: string) => unknown = goto, path: () => string = currentPath) {
		if (event.key === '?' && !event.ctrlKey && !event.metaKey && !event.altKey && !isTextField(event.target)) {
			// The help opens on top of the page only: under another dialog it would take the focus.
			const top = topModal();
			if (top !== null && top !== 'shortcuts') return;
			event.preventDefault();
			this.toggleHelp();
			return;
		}
		if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
		if (event.key === '1' || event.key === '2') {
			event.preventDefault();
			openBrowseView(event.key === '1' ? 'discover' : 'library', navigate, path).catch(() => undefined);
		} else if (event.key === '3') {
			event.preventDefault();
			void navigate('/settings');
		}
	}
}

export const shortcuts = new Shortcuts();
