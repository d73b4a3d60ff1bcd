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

class Toasts {
	#notices = $state<Toast[]>([]);

	/** The toasts shown, oldest first. */
	get notices(): readonly Toast[] {
		return this.#notices;
	}

	/** Shows `message` until it is dismissed or its lifetime ends; answers its id. */
	show(message: string, kind: ToastKind = 'ok'): string {
		const id = newId();
		this.#notices.push({ id, message, kind });
		setTimeout(() => this.dismiss(id), TOAST_LIFETIME_MS);
		return id;
	}

	dismiss(id: string) {
		const index = this.#notices.findIndex((toast) => toast.id === id);
		if (index >= 0) this.#notices.splice(index, 1);
	}
}

export const toasts = new Toasts();
