// Small text helpers the app components share.

// Unicode White_Space, as the back-end trims catalog ids (JavaScript's trim differs at U+0085 and U+FEFF).
const space = '\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const edges = new RegExp(`^[${space}]+|[${space}]+$`, 'g');

/** Removes Unicode white space at both ends. */
export function trimSpace(text: string): string {
	return text.replace(edges, '');
}
