// Percent sequences in the address, which the user may type or paste by hand. A text is decoded
// once; a text holding a sequence that does not decode (a lone "%", a cut-off or invalid UTF-8
// byte run) is taken as written, since its "%" can only be part of the text itself.

function decodes(text: string): boolean {
	try {
		decodeURIComponent(text);
		return true;
	} catch {
		return false;
	}
}

export function decodeOnce(text: string): string {
	return decodes(text) ? decodeURIComponent(text) : text;
}

/**
 * The path the router matches: each segment that would not decode gets its "%" written as "%25",
 * so the router's own decoding gives the segment back as written instead of throwing.
 */
export function routablePath(pathname: string): string {
	return pathname
		.split('/')
		.map((segment) => (decodes(segment) ? segment : segment.replaceAll('%', '%25')))
		.join('/');
}
