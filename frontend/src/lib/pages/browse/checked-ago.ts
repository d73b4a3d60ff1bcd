// The age of the last full scan, as the Updates pane's "Checked {time}" reads it.

/** Halves go up, as every division of the age rule does. */
const nearest = (value: number) => Math.floor(value + 0.5);

export function checkedAgo(lastChecked: number, now: number): string {
	const seconds = Math.max(0, Math.floor((now - lastChecked) / 1000));
	if (seconds < 60) return 'just now';
	const minutes = nearest(seconds / 60);
	if (minutes < 60) return `${minutes} min ago`;
	const hours = nearest(minutes / 60);
	if (hours < 24) return `${hours} hr ago`;
	return `${nearest(hours / 24)} d ago`;
}
