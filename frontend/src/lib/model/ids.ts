// Ids for the page's own records (operations, toasts, confirm requests), unique for the page's life.

export function newId(): string {
	const crypto = globalThis.crypto;
	if (crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
	return `op-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}
