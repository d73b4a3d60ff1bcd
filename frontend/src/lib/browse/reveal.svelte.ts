// Long card lists are drawn a page at a time: the first page at once, the next one whenever
// the end of the drawn part comes near the visible area, so the cost of a change follows what
// can be seen rather than the length of the list.

export const REVEAL_PAGE = 24;

export class Reveal {
	limit = $state(REVEAL_PAGE);

	reset() {
		this.limit = REVEAL_PAGE;
	}

	more() {
		this.limit += REVEAL_PAGE;
	}
}

/** Calls `onNear` whenever `node` comes within 200 px of the scrolling area's visible part. */
export function nearView(node: HTMLElement, onNear: () => void) {
	const observer = new IntersectionObserver(
		(entries) => {
			if (entries.some((entry) => entry.isIntersecting)) onNear();
		},
		{ root: node.closest('.pane-body'), rootMargin: '200px 0px' }
	);
	observer.observe(node);
	return { destroy: () => observer.disconnect() };
}
