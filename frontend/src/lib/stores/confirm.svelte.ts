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

class Confirmation {
	#request = $state<ConfirmRequest | null>(null);

	/** The request the dialog shows, or null. */
	get request(): ConfirmRequest | null {
		return this.#request;
	}

	/** Shows the confirm dialog; a request it replaces is answered as not confirmed. */
	ask(options: ConfirmOptions): Promise<ConfirmResult> {
		return new Promise((resolve) => {
			const id = newId();
			let answered = false;
			const request: ConfirmRequest = {
				id,
				options,
				answer: (result) => {
					if (answered) return;
					answered = true;
					if (this.#request?.id === id) this.#request = null;
					resolve({ ok: result.ok, remember: result.remember });
				}
			};
			const earlier = this.#request;
			this.#request = request;
			earlier?.answer({ ok: false, remember: false });
		});
	}

	/** Whether the user confirmed. */
	async confirmed(options: ConfirmOptions): Promise<boolean> {
		return (await this.ask(options)).ok;
	}
}

export const confirmation = new Confirmation();
