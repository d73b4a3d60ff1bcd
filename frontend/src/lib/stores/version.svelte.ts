// The running program's version, asked of the back-end once per page life.
import { appVersion } from '$lib/bridge';

/** Empty until known. */
export const runningVersion = $state({ current: '' });

let reading: Promise<void> | null = null;

export function loadRunningVersion(): Promise<void> {
	reading ??= appVersion().then(
		(version) => {
			runningVersion.current = version;
		},
		(error) => {
			reading = null;
			console.warn('version read failed', error);
		}
	);
	return reading;
}
