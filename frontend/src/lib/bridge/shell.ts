// The desktop shell's own operations that the page uses. Without a window (the loopback
// transport) they succeed and do nothing.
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

/** The handler may prevent the close; when it does not, the window is destroyed. */
export function onWindowCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Promise<Unlisten> {
	return listen('marl://close-requested', async () => {
		let prevented = false;
		const request: CloseRequest = {
			preventDefault: () => {
				prevented = true;
			},
			get defaultPrevented() {
				return prevented;
			}
		};
		await handler(request);
		if (!prevented) await windowDestroy();
	});
}

export const updaterCheck = () => bridge.shell(SHELL.updaterCheck, {});
/** Installs the update that the last check offered; its progress is not followed. */
export const updaterDownloadAndInstall = (update: Update) =>
	bridge.shell(SHELL.updaterDownloadAndInstall, { version: update.version });
export const processRestart = () => bridge.shell(SHELL.processRestart, {});
/** The shell opens only mailto:, tel:, http: and https: addresses. */
export const openUrl = (url: string) => bridge.shell(SHELL.openerOpenUrl, { url });
export const appVersion = () => bridge.shell(SHELL.appVersion, {});
