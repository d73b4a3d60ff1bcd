// The confirm dialog's one pending request: what it asks, and the one way to answer it.
import { newId } from '$lib/model/ids';

export interface ConfirmOptions {
	title: string;
	message?: string;
	confirmLabel?: string;
	cancelLabel?: string;
	/** When given, the dialog shows a checkbox with this label. */
	rememberLabel?: string;
	danger?: boolean;
	/** No cancel button. */
	alert?: boolean;
}

export interface ConfirmResult {
	ok: boolean;
	remember: boolean;
}

/** The pending confirm request: what to show, and the one way to answer it. */
export interface ConfirmRequest {
	id: string;
	options: ConfirmOptions;
	/** Clears the request (when it is still the current one), then answers it; later calls do nothing. */
	answer: (result: ConfirmResult) => void;
}

export const confirmRequest = $state<{ current: ConfirmRequest | null }>({ current: null });

/** Shows the confirm dialog; a request it replaces is answered as not confirmed. */
export function requestConfirm(options: ConfirmOptions): Promise<ConfirmResult> {
	return new Promise((resolve) => {
		const id = newId();
		let answered = false;
		const request: ConfirmRequest = {
			id,
			options,
			answer(result) {
				if (answered) return;
				answered = true;
				if (confirmRequest.current?.id === id) confirmRequest.current = null;
				resolve({ ok: result.ok, remember: result.remember });
			}
		};
		const earlier = confirmRequest.current;
		confirmRequest.current = request;
		earlier?.answer({ ok: false, remember: false });
	});
}

export async function askConfirm(options: ConfirmOptions): Promise<boolean> {
	return (await requestConfirm(options)).ok;
}
