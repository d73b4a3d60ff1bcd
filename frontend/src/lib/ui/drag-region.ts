// Marks an element as a drag region of the frameless window: a primary-button press on its own
// empty area (not on a control inside it) moves the window; a double press toggles maximise.
import { appWindow } from '$lib/stores/app-window.svelte';

export function dragRegion(node: HTMLElement) {
	function press(event: MouseEvent) {
		if (event.button !== 0 || event.target !== node) return;
		if (event.detail >= 2) appWindow.toggleMaximize();
		else appWindow.startDrag();
	}
	node.addEventListener('mousedown', press);
	return { destroy: () => node.removeEventListener('mousedown', press) };
}
