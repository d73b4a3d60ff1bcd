// Where the tag filter's pop-over opens: under its trigger, kept inside the window.

export function tagPopoverPlace(trigger: { left: number; bottom: number }, windowWidth: number) {
	const width = Math.min(330, windowWidth - 48);
	const left = Math.max(12, Math.min(trigger.left, windowWidth - width - 12));
	return { width, left, top: trigger.bottom + 7 };
}
