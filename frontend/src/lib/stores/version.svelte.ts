// The running program's version, asked of the back-end once per page life.
import { appVersion } from '$lib/bridge';

class RunningVersion {
	#version = $state('');
	#reading: Promise<void> | null = null;

	/** Empty until known. */
	get current(): string {
		return this.#version;
	}

	/** Asks once; a failed read is asked again by the next call. */
	load(): Promise<void> {
		this.#reading ??= appVersion().then(
			(version) => {
				this.#version = version;
			},
			(error) => {
				this.#reading = null;
				console.warn('version read failed', error);
			}
		);
		return this.#reading;
	}
}

export const runningVersion = new RunningVersion();
