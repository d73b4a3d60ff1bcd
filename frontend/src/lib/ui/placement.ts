// Where a pop-over drawn beside its trigger can go without being cut off.

/**
 * The height, in CSS pixels, between the top of `element` and the top of what clips it: the
 * nearest ancestor that does not let its content overflow, or the window.
 */
export function roomAbove(element: Element): number {
	const top = element.getBoundingClientRect().top;
	const clip = clipperOf(element);
	return top - (clip ? clip.getBoundingClientRect().top : 0);
}

/** The height between the bottom of `element` and the bottom of what clips it, as `roomAbove`. */
export function roomBelow(element: Element): number {
	const bottom = element.getBoundingClientRect().bottom;
	const clip = clipperOf(element);
	return (clip ? clip.getBoundingClientRect().bottom : window.innerHeight) - bottom;
}

function clipperOf(element: Element): Element | null {
	for (let node = element.parentElement; node; node = node.parentElement) {
		const style = getComputedStyle(node);
		if (style.overflowY !== 'visible' || style.overflowX !== 'visible') return node;
	}
	return null;
}
