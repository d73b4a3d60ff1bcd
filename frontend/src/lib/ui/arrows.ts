// Arrow-key moves over the cards of the search results, laid out in rows of equal columns.

/** The number of leading links that share the first link's top edge (at least 1). */
export function columnCount(tops: readonly number[]): number {
	if (tops.length === 0) return 1;
	let count = 1;
	while (count < tops.length && tops[count] === tops[0]) count += 1;
	return count;
}

/** The index the focus moves to, or null when the key does not move it. */
export function arrowTarget(key: string, index: number, total: number, columns: number): number | null {
	const step =
		key === 'ArrowRight'
			? 1
			: key === 'ArrowLeft'
				? -1
				: key === 'ArrowDown'
					? columns
					: key === 'ArrowUp'
						? -columns
						: 0;
	if (step === 0 || total === 0) return null;
	const target = Math.min(total - 1, Math.max(0, index + step));
	return target === index ? null : target;
}
