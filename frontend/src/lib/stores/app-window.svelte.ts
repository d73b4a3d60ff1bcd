// The native window: whether it is maximised (the shell tells every change), the requests to
// minimise, maximise, close, move and resize it, and what closing it means (hide to the tray, ask,
// or quit).
import {
	dropLoopbackTokenFromAddress,
	onWindowCloseRequested,
	windowDestroy,
	windowHide,
	type CloseRequest,
	onWindowResized,
	windowClose,
	windowIsMaximized,
	windowMinimize,
	windowStartDragging,
	windowStartResizeDragging,
	windowToggleMaximize,
	type ResizeDirection,
	type Unlisten
} from '$lib/bridge';
import { confirmation } from '$lib/stores/confirm.svelte';
import { queue } from '$lib/stores/queue.svelte';
import { settings } from '$lib/stores/settings.svelte';

// A window request the shell refuses (a browser tab has no window) changes nothing.
const ignore = (step: Promise<unknown>) => void step.catch(() => undefined);

/** Before the window goes while work runs or waits, the user says whether to quit anyway. */
async function confirmQuit(): Promise<boolean> {
	const pending = queue.pending;
	if (pending === 0) return true;
	return confirmation.confirmed({
		title: `${pending} ${pending === 1 ? 'operation is' : 'operations are'} still running. Quit anyway?`,
		confirmLabel: 'Quit Marl',
		danger: true
	});
}

class AppWindow {
	#maximized = $state(false);
	#closePromptOpen = $state(false);
	#closeHandlerInstalled = false;

	get maximized(): boolean {
		return this.#maximized;
	}

	/** Whether the prompt that asks what closing means is open. */
	get closePromptOpen(): boolean {
		return this.#closePromptOpen;
	}

	/** Follows the maximised state until the returned function is called. */
	followMaximized(): () => void {
		let stopListening: Unlisten | null = null;
		let gone = false;
		void this.#readMaximized();
		onWindowResized(() => void this.#readMaximized()).then(
			(stop) => {
				if (gone) void stop().catch(() => undefined);
				else stopListening = stop;
			},
			(error) => console.warn('window controls init failed', error)
		);
		return () => {
			gone = true;
			void stopListening?.().catch(() => undefined);
		};
	}

	minimize() {
		ignore(windowMinimize());
	}

	toggleMaximize() {
		ignore(windowToggleMaximize());
	}

	/** Asks to close: the frame's close rules (tray, prompt, running work) decide what happens. */
	close() {
		ignore(windowClose());
	}

	startDrag() {
		ignore(windowStartDragging());
	}

	startResize(direction: ResizeDirection) {
		ignore(windowStartResizeDragging(direction));
	}

	/** The close-requested rule: hide to the tray, ask, or quit. */
	handleCloseRequest(request: CloseRequest) {
		if (settings.closeToTray) {
			request.preventDefault();
			ignore(windowHide());
		} else if (settings.askCloseToTray) {
			request.preventDefault();
			this.#closePromptOpen = true;
		} else if (queue.pending > 0) {
			request.preventDefault();
			void confirmQuit().then((quit) => {
				if (quit) ignore(windowDestroy());
			});
		}
	}

	/** Installs the close handler once per page life. */
	installCloseHandler() {
		if (this.#closeHandlerInstalled) return;
		this.#closeHandlerInstalled = true;
		onWindowCloseRequested((request) => this.handleCloseRequest(request)).catch((error) => {
			console.warn('tray close handler init failed', error);
		});
	}

	/** The close prompt's "Cancel": the window stays. */
	cancelClosePrompt() {
		this.#closePromptOpen = false;
	}

	/** The close prompt's "Minimize to tray". */
	minimizeToTray(dontAskAgain: boolean) {
		settings.set('closeToTray', true);
		if (dontAskAgain) settings.set('askCloseToTray', false);
		this.#closePromptOpen = false;
		ignore(windowHide());
	}

	/** The close prompt's "Quit Marl"; a refusal to quit over running work changes nothing. */
	async quitFromPrompt(dontAskAgain: boolean) {
		this.#closePromptOpen = false;
		if (!(await confirmQuit())) return;
		if (dontAskAgain) settings.set('askCloseToTray', false);
		ignore(windowDestroy());
	}

	/**
	 * Takes the loopback token out of the address bar once the router has settled on the first
	 * page (its first navigation puts the entry fragment back). The bridge keeps the token.
	 */
	hideEntryToken() {
		dropLoopbackTokenFromAddress();
	}

	async #readMaximized() {
		try {
			this.#maximized = (await windowIsMaximized()) === true;
		} catch (error) {
			this.#maximized = false;
			console.warn('window controls init failed', error);
		}
	}
}

export const appWindow = new AppWindow();
