// Keyboard focus inside the frame's modal dialogs.

const FOCUSABLE =
	'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The elements of a container that Tab reaches, in document order. */
export function focusables(container: HTMLElement): HTMLElement[] {
	return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.tabIndex >= 0);
}

/** Keeps Tab and Shift+Tab cycling inside the container; call from its keydown handler. */
export function cycleTab(event: KeyboardEvent, container: HTMLElement) {
	if (event.key !== 'Tab') return;
	const items = focusables(container);
	if (items.length === 0) return;
	event.preventDefault();
	const at = items.indexOf(document.activeElement as HTMLElement);
	const step = event.shiftKey ? -1 : 1;
	const next = at < 0 ? (event.shiftKey ? items.length - 1 : 0) : (at + step + items.length) % items.length;
	items[next].focus();
}

/** Remembers the focused element; the answer puts the focus back there. */
export function rememberFocus(): () => void {
	const earlier = document.activeElement as HTMLElement | null;
	return () => {
		if (earlier && earlier.isConnected && typeof earlier.focus === 'function') earlier.focus();
	};
}
