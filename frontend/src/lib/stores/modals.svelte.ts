// The modal dialogs that are open, in the order they opened. The last one is on top: it is drawn
// above the others and owns Escape and Tab, whichever dialog was mounted first.
import { untrack } from 'svelte';

export type ModalName = 'confirm' | 'close-prompt' | 'shortcuts';

interface OpenModal {
	name: ModalName;
	/** Handles the keys the top dialog owns. */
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
	untrack(() => (modals.open = [...modals.open, entry]));
	return () => untrack(() => (modals.open = modals.open.filter((modal) => modal !== entry)));
}

/** The dialog on top, or null when none is open. */
export function topModal(): ModalName | null {
	return modals.open.at(-1)?.name ?? null;
}

/** The dialog's stacking level: later ones above earlier ones, whatever the page's order. */
export function modalLayer(name: ModalName): number {
	const at = modals.open.findIndex((modal) => modal.name === name);
	return BASE_LAYER + Math.max(at, 0);
}

/**
 * The one keyboard listener of the dialogs, on the window in the capture phase: Escape and Tab go to
 * the top dialog alone and no further, so neither a dialog under it nor the page acts on them.
 */
export function routeModalKey(event: KeyboardEvent) {
	const top = modals.open.at(-1);
	if (!top || (event.key !== 'Escape' && event.key !== 'Tab')) return;
	event.stopPropagation();
	if (event.key === 'Escape') event.preventDefault();
	top.onKey(event);
}
