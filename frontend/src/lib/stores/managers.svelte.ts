// The package managers' statuses as the back-end detects them, and the sources every listing asks.
import { detectManagers, type ManagerStatus } from '$lib/bridge';
import { LISTED_SOURCES, settings, type ListedSource, type ManagerFlags } from '$lib/stores/settings.svelte';

/** The sources to list from, given the user's flags and the statuses (none known: all enabled). */
function sourcesToList(flags: ManagerFlags, statuses: readonly ManagerStatus[]): ListedSource[] {
	return LISTED_SOURCES.filter((source) => {
		if (flags[source] === false) return false;
		if (statuses.length === 0) return true;
		return statuses.some((status) => status.source === source && status.available);
	});
}

class Managers {
	#statuses = $state.raw<readonly ManagerStatus[]>([]);
	#enabledSources = $derived(sourcesToList(settings.managers, this.#statuses));
	#detection: Promise<void> | null = null;
	#detectionCall = 0;

	/** The statuses `detect_managers` last answered; empty until a detection succeeds. */
	get statuses(): readonly ManagerStatus[] {
		return this.#statuses;
	}

	/** The sources every listing call sends. */
	get enabledSources(): readonly ListedSource[] {
		return this.#enabledSources;
	}

	/** Detects the managers once per page life, or again when forced; the newest call's answer wins. */
	load(force = false): Promise<void> {
		if (this.#detection && !force) return this.#detection;
		const call = ++this.#detectionCall;
		const running = (async () => {
			try {
				const statuses = await detectManagers();
				if (call === this.#detectionCall) this.#statuses = statuses;
			} catch (error) {
				console.warn('manager detection failed', error);
				if (call === this.#detectionCall) this.#detection = null;
			}
		})();
		this.#detection = running;
		return running;
	}
}

export const managers = new Managers();
