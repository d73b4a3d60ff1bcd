// A value that follows another, such as a list's filter following the text typed in its field.
// A change is committed in the same task as the typing, so the typed character and the list it
// filters are painted in one frame. A change that swaps one whole view for another (`swaps`
// says which) is committed only once the frame after it has been painted instead: building that
// view takes longer than a frame, and the character shows first. Changes that come faster than
// frames are drawn are coalesced, so only the newest one is applied.

import { untrack } from 'svelte';

export class Followed<T> {
	current = $state() as T;

	/** Must be made while a component is being set up, since it follows `read` by an effect. */
	constructor(read: () => T, swaps: (from: T, to: T) => boolean = () => false) {
		this.current = read();
		$effect.pre(() => {
			const value = read();
			if (
				!swaps(
					untrack(() => this.current),
					value
				)
			) {
				this.current = value;
				return;
			}
			let timer: ReturnType<typeof setTimeout> | undefined;
			const frame = requestAnimationFrame(() => {
				timer = setTimeout(() => (this.current = value));
			});
			return () => {
				cancelAnimationFrame(frame);
				clearTimeout(timer);
			};
		});
	}
}
