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

// Made on the first name that needs it: making one costs a browser tens of milliseconds, which
// would fall on the page's start, before its first card.
let graphemes: Intl.Segmenter | null = null;

const isAscii = (text: string, at: number) => text.charCodeAt(at) < 0x80;

/** The first grapheme of the trimmed name, upper-cased; "?" for an empty name. */
export function tileLetter(name: string): string {
	const trimmed = name.trim();
	if (!trimmed) return '?';
	// No ASCII character joins the one after it into a grapheme but CR before LF, and a trimmed
	// name never starts with CR.
	if (isAscii(trimmed, 0) && (trimmed.length === 1 || isAscii(trimmed, 1))) return trimmed[0].toUpperCase();
	graphemes ??= new Intl.Segmenter(undefined, { granularity: 'grapheme' });
	const first = graphemes.segment(trimmed)[Symbol.iterator]().next().value?.segment ?? trimmed;
	return first.toUpperCase();
}

/** The same name always gets the same colour: a 31-based hash over its UTF-16 code units. */
export function tileColor(name: string): string {
	let hash = 0;
	for (let i = 0; i < name.length; i++) hash = (Math.imul(hash, 31) + name.charCodeAt(i)) >>> 0;
	return tilePalette[hash % tilePalette.length];
}
