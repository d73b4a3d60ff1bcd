// A value that follows another, such as a list's filter following the text typed in its field.
// A change is committed in the next animation frame, before that frame is painted, so the typed
// character and the list it filters are painted together; done in the input event itself, the
// same work costs the browser several times as much. A change that swaps one whole view for
// another (`swaps` says which) is committed only once that frame has been painted instead:
// building the view takes longer than a frame, and the character shows first. Changes that come
// faster than frames are drawn are coalesced, so only the newest one is applied.

import { untrack } from 'svelte';

export class Followed<T> {
	current = $state() as T;

	/** Must be made while a component is being set up, since it follows `read` by an effect. */
	constructor(read: () => T, swaps: (from: T, to: T) => boolean = () => false) {
		this.current = read();
		$effect(() => {
			const value = read();
			if (untrack(() => this.current) === value) return;
			const swap = swaps(
				untrack(() => this.current),
				value
			);
			let timer: ReturnType<typeof setTimeout> | undefined;
			const frame = requestAnimationFrame(() => {
				if (swap) timer = setTimeout(() => (this.current = value));
				else this.current = value;
			});
			return () => {
				cancelAnimationFrame(frame);
				clearTimeout(timer);
			};
		});
	}
}
