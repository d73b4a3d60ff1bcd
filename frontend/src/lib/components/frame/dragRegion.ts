// Marks an element as a drag region of the frameless window: a primary-button press on its own
// empty area (not on a control inside it) moves the window; a double press toggles maximise.
import { windowStartDragging, windowToggleMaximize } from '$lib/bridge';

export function dragRegion(node: HTMLElement) {
	function press(event: MouseEvent) {
		if (event.button !== 0 || event.target !== node) return;
		const step = event.detail >= 2 ? windowToggleMaximize() : windowStartDragging();
		step.catch(() => undefined);
	}
	node.addEventListener('mousedown', press);
	return { destroy: () => node.removeEventListener('mousedown', press) };
}
