// A value that follows another once the frame after its change has been painted: a typed
// character shows at once, and the list it filters is redrawn in the next frame. Changes that
// come faster than frames are drawn are coalesced, so only the newest text is applied.

export class AfterPaint<T> {
	current = $state() as T;

	/** Must be made while a component is being set up, since it follows `read` by an effect. */
	constructor(read: () => T) {
		this.current = read();
		$effect(() => {
			const value = read();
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
