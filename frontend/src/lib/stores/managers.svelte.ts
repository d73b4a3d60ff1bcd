// The package managers' statuses as the back-end detects them, and the sources every listing asks.
import { detectManagers, type ManagerStatus } from '$lib/bridge';
import { LISTED_SOURCES, settings, type ListedSource, type ManagerFlags } from '$lib/stores/settings.svelte';

/** The statuses `detect_managers` last answered; empty until a detection succeeds. */
export const managers = $state<{ current: ManagerStatus[] }>({ current: [] });

let detection: Promise<void> | null = null;
let detectionCall = 0;

/** Detects the managers once per page life, or again when forced; the newest call's answer wins. */
export function loadManagers(force = false): Promise<void> {
	if (detection && !force) return detection;
	const call = ++detectionCall;
	const running = (async () => {
		try {
			const statuses = await detectManagers();
			if (call === detectionCall) managers.current = statuses;
		} catch (error) {
			console.warn('manager detection failed', error);
			if (call === detectionCall) detection = null;
		}
	})();
	detection = running;
	return running;
}

/** The sources to list from, given the user's flags and the statuses (none known: all enabled). */
export function sourcesToList(flags: ManagerFlags, statuses: readonly ManagerStatus[]): ListedSource[] {
	return LISTED_SOURCES.filter((source) => {
		if (flags[source] === false) return false;
		if (statuses.length === 0) return true;
		return statuses.some((status) => status.source === source && status.available);
	});
}

const enabled = $derived(sourcesToList(settings.managers, managers.current));

/** The sources every listing call sends. */
export const enabledSources = {
	get current(): ListedSource[] {
		return enabled;
	}
};
