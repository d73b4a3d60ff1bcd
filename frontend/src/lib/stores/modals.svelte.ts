// The modal dialogs, menus and pop-overs that are open, in the order they opened. The last one is
// on top and owns Escape, whichever was mounted first; a dialog on top owns Tab too, while a menu or
// pop-over leaves Tab to its own handling. Nothing under the top one, the page included, sees
// the keys it owns.
import { untrack } from 'svelte';

export type ModalName = 'confirm' | 'close-prompt' | 'shortcuts';

interface OpenModal {
	/** Null for a menu or pop-over. */
	name: ModalName | null;
	/** Handles the keys the top entry owns. */
	onKey: (event: KeyboardEvent) => void;
}

/** The stacking level of the lowest modal; each one above it is one higher. */
const BASE_LAYER = 200;

class ModalStack {
	open = $state.raw<OpenModal[]>([]);
}

const modals = new ModalStack();

/**
 * Puts a dialog on top; the answer takes it off again (wherever it is in the stack by then). The
 * dialogs call it from their effects, which must not come to depend on the stack they change.
 */
export function openModal(name: ModalName, onKey: (event: KeyboardEvent) => void): () => void {
	const entry: OpenModal = { name, onKey };
	return push(entry);
}

/** Puts a menu or pop-over on top, as `openModal` does a dialog: Escape closes it. */
export function openOverlay(onEscape: () => void): () => void {
	return push({ name: null, onKey: onEscape });
}

/**
 * Keeps a menu or pop-over on top of the stack for as long as `isOpen()` answers true, so it owns
 * Escape meanwhile. It sets up an effect, so a component calls it while it initialises.
 */
export function escapeWhileOpen(isOpen: () => boolean, onEscape: () => void) {
	$effect(() => {
		if (!isOpen()) return;
		return openOverlay(onEscape);
	});
}

function push(entry: OpenModal): () => void {
	untrack(() => (modals.open = [...modals.open, entry]));
	return () => untrack(() => (modals.open = modals.open.filter((modal) => modal !== entry)));
}

/** The dialog on top of the dialogs, or null when none is open; menus and pop-overs do not count. */
export function topModal(): ModalName | null {
	return modals.open.findLast((modal) => modal.name !== null)?.name ?? null;
}

/** The dialog's stacking level: later ones above earlier ones, whatever the page's order. */
export function modalLayer(name: ModalName): number {
	const at = modals.open.findIndex((modal) => modal.name === name);
	return BASE_LAYER + Math.max(at, 0);
}

/**
 * The one keyboard listener of the stack, on the window in the capture phase: the keys the top
 * entry owns go to it alone and no further, so neither what is under it nor the page acts on them.
 */
export function routeModalKey(event: KeyboardEvent) {
	const top = modals.open.at(-1);
	if (!top || (event.key !== 'Escape' && (event.key !== 'Tab' || top.name === null))) return;
	event.stopPropagation();
	if (event.key === 'Escape') event.preventDefault();
	top.onKey(event);
}
