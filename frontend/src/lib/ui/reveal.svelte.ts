// Long card lists are drawn a page at a time: the first page at once (a page fills the visible
// area), the next one whenever the end of the drawn part scrolls into view, so the cost of a
// change follows what can be seen rather than the length of the list.

export const REVEAL_PAGE = 24;

/** Starts again at the first page whenever what `inputs` reads changes (a filter, a search). */
export class Reveal {
	limit: number;

	constructor(inputs: () => unknown) {
		this.limit = $derived.by(() => {
			inputs();
			return REVEAL_PAGE;
		});
	}

	more() {
		this.limit += REVEAL_PAGE;
	}
}

/** Calls `onNear` whenever `node` is in the scrolling area's visible part. */
export function nearView(node: HTMLElement, onNear: () => void) {
	const observer = new IntersectionObserver(
		(entries) => {
			if (entries.some((entry) => entry.isIntersecting)) onNear();
		},
		{ root: node.closest('.pane-body'), rootMargin: '0px' }
	);
	observer.observe(node);
	return { destroy: () => observer.disconnect() };
}
