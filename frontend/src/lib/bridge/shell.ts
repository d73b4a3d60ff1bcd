// The desktop shell's own operations that the page uses. Without a window (the loopback
// transport) the server's headless shell answers them.
import type { Unlisten } from './core';
import { listen } from './events';
import { bridge } from './instance';
import { SHELL } from './protocol';
import type { ResizeDirection, Update, WindowSize } from './types';

export const windowIsMaximized = () => bridge.shell(SHELL.windowIsMaximized, {});
export const onWindowResized = (handler: (size: WindowSize) => void) => listen('marl://resized', handler);
export const windowMinimize = () => bridge.shell(SHELL.windowMinimize, {});
export const windowToggleMaximize = () => bridge.shell(SHELL.windowToggleMaximize, {});
/** Asks the shell to close the window, which raises the close-requested event. */
export const windowClose = () => bridge.shell(SHELL.windowClose, {});
export const windowHide = () => bridge.shell(SHELL.windowHide, {});
/** Destroying the one window ends the program. */
export const windowDestroy = () => bridge.shell(SHELL.windowDestroy, {});
export const windowStartDragging = () => bridge.shell(SHELL.windowStartDragging, {});
export const windowStartResizeDragging = (direction: ResizeDirection) =>
	bridge.shell(SHELL.windowStartResizeDragging, { direction });

export interface CloseRequest {
	preventDefault(): void;
	readonly defaultPrevented: boolean;
}

type CloseHandler = (request: CloseRequest) => void | Promise<void>;

// Every close handler of the page sees the same request, so one handler's preventDefault holds
// for all of them; the window is destroyed only when none prevented it.
const closeHandlers = new Set<CloseHandler>();
let closeRegistration: Promise<Unlisten> | null = null;

async function onCloseRequested() {
	let prevented = false;
	const request: CloseRequest = {
		preventDefault: () => {
			prevented = true;
		},
		get defaultPrevented() {
			return prevented;
		}
	};
	const results = await Promise.allSettled([...closeHandlers].map(async (handler) => handler(request)));
	if (!prevented) await windowDestroy();
	for (const result of results) {
		if (result.status === 'rejected') throw result.reason;
	}
}

/** The handler may prevent the close; when no handler does, the window is destroyed. */
export async function onWindowCloseRequested(handler: CloseHandler): Promise<Unlisten> {
	const entry: CloseHandler = (request) => handler(request);
	closeHandlers.add(entry);
	let registration = closeRegistration;
	if (!registration) {
		registration = listen('marl://close-requested', () => void onCloseRequested());
		closeRegistration = registration;
	}
	let stop: Unlisten;
	try {
		stop = await registration;
	} catch (reason) {
		closeHandlers.delete(entry);
		if (closeRegistration === registration) closeRegistration = null;
		throw reason;
	}
	let listening = true;
	return async () => {
		if (!listening) return;
		listening = false;
		closeHandlers.delete(entry);
		if (closeHandlers.size > 0 || closeRegistration !== registration) return;
		closeRegistration = null;
		await stop();
	};
}

export const updaterCheck = () => bridge.shell(SHELL.updaterCheck, {});
/** Installs the update that the last check offered; its progress is not followed. */
export const updaterDownloadAndInstall = (update: Update) =>
	bridge.shell(SHELL.updaterDownloadAndInstall, { version: update.version });
export const processRestart = () => bridge.shell(SHELL.processRestart, {});
/** The shell opens only mailto:, tel:, http: and https: addresses. */
export const openUrl = (url: string) => bridge.shell(SHELL.openerOpenUrl, { url });
export const appVersion = () => bridge.shell(SHELL.appVersion, {});
