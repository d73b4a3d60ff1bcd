// The letter tile an app shows without an icon.

export const tilePalette = [
	'#6750a4',
	'#7d5260',
	'#1e88e5',
	'#43a047',
	'#fb8c00',
	'#8e24aa',
	'#00897b',
	'#5e35b1'
] as const;

const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/** The first grapheme of the trimmed name, upper-cased; "?" for an empty name. */
export function tileLetter(name: string): string {
	const trimmed = name.trim();
	if (!trimmed) return '?';
	// Two ASCII characters never join into one grapheme (but CR LF, and a trimmed name starts with
	// neither), so the common case needs no segmenter.
	if (trimmed.length === 1 || (trimmed.charCodeAt(0) < 0x80 && trimmed.charCodeAt(1) < 0x80))
		return trimmed[0].toUpperCase();
	const first = graphemes.segment(trimmed)[Symbol.iterator]().next().value?.segment ?? trimmed;
	return first.toUpperCase();
}

/** The same name always gets the same colour: a 31-based hash over its UTF-16 code units. */
export function tileColor(name: string): string {
	let hash = 0;
	for (let i = 0; i < name.length; i++) hash = (Math.imul(hash, 31) + name.charCodeAt(i)) >>> 0;
	return tilePalette[hash % tilePalette.length];
}
