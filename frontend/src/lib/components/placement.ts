// Where a pop-over drawn beside its trigger can go without being cut off.

/**
 * The height, in CSS pixels, between the top of `element` and the top of what clips it: the
 * nearest ancestor that does not let its content overflow, or the window.
 */
export function roomAbove(element: Element): number {
	const top = element.getBoundingClientRect().top;
	for (let node = element.parentElement; node; node = node.parentElement) {
		const style = getComputedStyle(node);
		if (style.overflowY !== 'visible' || style.overflowX !== 'visible') return top - node.getBoundingClientRect().top;
	}
	return top;
}
