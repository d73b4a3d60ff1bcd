// The native window: whether it is maximised (the shell tells every change), the requests to
// minimise, maximise, close, move and resize it, what closing it means (hide to the tray, ask, or
// quit), and the update count's way to the tray.
import {
	dropLoopbackTokenFromAddress,
	notify,
	onWindowCloseRequested,
	setUpdateCount,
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

export const windowMaximized = $state({ current: false });

// A window request the shell refuses (a browser tab has no window) changes nothing.
const ignore = (step: Promise<unknown>) => void step.catch(() => undefined);

async function readMaximized() {
	try {
		windowMaximized.current = (await windowIsMaximized()) === true;
	} catch (error) {
		windowMaximized.current = false;
		console.warn('window controls init failed', error);
	}
}

/** Follows the maximised state until the returned function is called. */
export function followWindowMaximized(): () => void {
	let stopListening: Unlisten | null = null;
	let gone = false;
	void readMaximized();
	onWindowResized(() => void readMaximized()).then(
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

export const minimizeWindow = () => ignore(windowMinimize());
export const toggleMaximizeWindow = () => ignore(windowToggleMaximize());
/** Asks to close: the frame's close rules (tray, prompt, running work) decide what happens. */
export const closeWindow = () => ignore(windowClose());
export const startWindowDrag = () => ignore(windowStartDragging());
export const startWindowResize = (direction: ResizeDirection) => ignore(windowStartResizeDragging(direction));

export const closePromptOpen = $state({ current: false });

/** Before the window goes while work runs or waits, the user says whether to quit anyway. */
export async function confirmQuit(): Promise<boolean> {
	const pending = queue.pending;
	if (pending === 0) return true;
	return confirmation.confirmed({
		title: `${pending} ${pending === 1 ? 'operation is' : 'operations are'} still running. Quit anyway?`,
		confirmLabel: 'Quit Marl',
		danger: true
	});
}

/** The close-requested rule: hide to the tray, ask, or quit. */
export function handleCloseRequest(request: CloseRequest) {
	if (settings.closeToTray) {
		request.preventDefault();
		ignore(windowHide());
	} else if (settings.askCloseToTray) {
		request.preventDefault();
		closePromptOpen.current = true;
	} else if (queue.pending > 0) {
		request.preventDefault();
		void confirmQuit().then((quit) => {
			if (quit) ignore(windowDestroy());
		});
	}
}

let closeHandlerInstalled = false;

/** Installs the close handler once per page life. */
export function installCloseHandler() {
	if (closeHandlerInstalled) return;
	closeHandlerInstalled = true;
	onWindowCloseRequested(handleCloseRequest).catch((error) => {
		console.warn('tray close handler init failed', error);
	});
}

/**
 * Takes the loopback token out of the address bar once the router has settled on the first page
 * (the router puts the entry fragment back during its first navigation). The bridge keeps it.
 */
export function hideEntryToken() {
	dropLoopbackTokenFromAddress();
}

/** The close prompt's "Minimize to tray". */
export function minimizeToTray(dontAskAgain: boolean) {
	settings.set('closeToTray', true);
	if (dontAskAgain) settings.set('askCloseToTray', false);
	closePromptOpen.current = false;
	ignore(windowHide());
}

/** The close prompt's "Quit Marl"; a refusal to quit over running work changes nothing. */
export async function quitFromPrompt(dontAskAgain: boolean) {
	closePromptOpen.current = false;
	if (!(await confirmQuit())) return;
	if (dontAskAgain) settings.set('askCloseToTray', false);
	ignore(windowDestroy());
}

let previousCount = 0;

/** Every value of the update count goes to the tray; a rise notifies when the user asked for it. */
export function followUpdateCount(count: number) {
	ignore(setUpdateCount(count));
	if (settings.notifyUpdates && count > previousCount) {
		ignore(notify('Updates available', `${count} update${count === 1 ? '' : 's'} ready to install in Marl.`));
	}
	previousCount = count;
}
