// What a failed call says to the user. The bridge rejects with the back-end's error text; anything
// else that fails on the way (the transport, the page's own code) is told by its message.
export function failureText(failure: unknown): string {
	if (typeof failure === 'string') return failure;
	if (failure instanceof Error && failure.message) return failure.message;
	return 'Unknown error';
}
