// Keyboard focus: inside the frame's modal dialogs, and wherever a key handler moves it.

/**
 * Moves the focus for a key the user pressed, and marks it as keyboard focus until it leaves
 * (`data-key-focus`, which the style sheet rings as it rings `:focus-visible`). Not every web
 * engine counts a focus that a key handler moves as keyboard focus, so the mark says it for them.
 */
export function focusByKey(element: HTMLElement | null | undefined) {
	if (!element) return;
	element.dataset.keyFocus = '';
	element.addEventListener('blur', () => delete element.dataset.keyFocus, { once: true });
	element.focus();
	if (document.activeElement !== element) delete element.dataset.keyFocus;
}

const FOCUSABLE =
	'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Whether the element holds keyboard focus: the engine's own judgement, or a key handler's mark. */
export function hasKeyFocus(element: HTMLElement): boolean {
	return element.dataset.keyFocus !== undefined || element.matches(':focus-visible');
}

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
	focusByKey(items[next]);
}

/** Remembers the focused element; the answer puts the focus back there. */
export function rememberFocus(): () => void {
	const earlier = document.activeElement as HTMLElement | null;
	return () => {
		if (earlier && earlier.isConnected && typeof earlier.focus === 'function') earlier.focus();
	};
}
