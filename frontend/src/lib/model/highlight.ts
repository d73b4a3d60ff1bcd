// Marks a search text in a name. The parts are drawn as text and <mark> elements, never as HTML.

export interface TextPart {
	text: string;
	marked: boolean;
}

function escapeRegExp(text: string): string {
	return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * Splits `text` into runs, marking every occurrence of the trimmed `query` from left to right,
 * ignoring letter case; the search goes on behind each match, so matches never overlap.
 */
export function highlightParts(text: string, query: string): TextPart[] {
	const needle = query.trim();
	if (!needle) return [{ text, marked: false }];
	const parts: TextPart[] = [];
	let last = 0;
	for (const match of text.matchAll(new RegExp(escapeRegExp(needle), 'giu'))) {
		if (match.index > last) parts.push({ text: text.slice(last, match.index), marked: false });
		parts.push({ text: match[0], marked: true });
		last = match.index + match[0].length;
	}
	if (last < text.length || parts.length === 0) parts.push({ text: text.slice(last), marked: false });
	return parts;
}
