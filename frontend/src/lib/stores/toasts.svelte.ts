// The page's short messages (toasts): each goes by itself after a while, or when dismissed.
import { newId } from '$lib/model/ids';

export type ToastKind = 'ok' | 'warn' | 'error';

export interface Toast {
	id: string;
	message: string;
	kind: ToastKind;
}

/** Toasts and finished operation cards go after this long. */
export const TOAST_LIFETIME_MS = 6_000;

export const notices = $state<Toast[]>([]);

export function showToast(message: string, kind: ToastKind = 'ok'): string {
	const id = newId();
	notices.push({ id, message, kind });
	setTimeout(() => dismissToast(id), TOAST_LIFETIME_MS);
	return id;
}

export function dismissToast(id: string) {
	const index = notices.findIndex((toast) => toast.id === id);
	if (index >= 0) notices.splice(index, 1);
}
