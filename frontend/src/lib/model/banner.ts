// What the set-up banner says about the managers that need attention.
import type { ManagerStatus, Source } from '$lib/bridge';
import { sourceLabels } from './labels';

/**
 * The banner's text, or null when no enabled manager needs attention. A manager that cannot be
 * used is named in the one sentence that says so; one that works but lacks an optional part says
 * its own detail instead, since searching and installing from it already work.
 */
export function setupBannerText(
	statuses: readonly ManagerStatus[],
	enabled: Partial<Record<Source, boolean>>
): string | null {
	const attention = statuses.filter(
		(status) => enabled[status.source] !== false && (!status.available || status.needsSetup)
	);
	const blocked = attention.filter((status) => !status.available).map((status) => sourceLabels[status.source]);
	const parts: string[] = [];
	if (blocked.length > 0) {
		parts.push(
			blocked.join(', ') +
				(blocked.length === 1
					? ' needs setup before you can search or install from it.'
					: ' need setup before you can search or install from them.')
		);
	}
	for (const status of attention) {
		if (status.available && status.detail) parts.push(status.detail);
	}
	return parts.length > 0 ? parts.join(' ') : null;
}

/**
 * The enabled managers that cannot be used, which the Library's dot and the rail's set-up entries
 * name. One that works but lacks an optional part is left out: nothing waits on that part.
 */
export function attentionList(
	statuses: readonly ManagerStatus[],
	enabled: Partial<Record<Source, boolean>>
): ManagerStatus[] {
	return statuses.filter((status) => enabled[status.source] !== false && !status.available);
}
