// The native window as the frame's controls see it: whether it is maximised (the shell tells every
// change), and the requests to minimise, maximise, close, move and resize it.
import {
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
