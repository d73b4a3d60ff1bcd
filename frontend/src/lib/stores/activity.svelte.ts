// The log of the installs, updates and removals the user ran, newest first, kept in browser
// storage so it survives restarts.
import type { ActionKind, Source } from '$lib/bridge';
import { Persisted } from './browser-storage';
import { newId } from '$lib/model/ids';

export type ActivityAction = ActionKind | 'update-all' | 'setup';

export interface ActivityEntry {
	action: ActivityAction;
	name: string;
	/** Absent in some older entries. */
	source?: Source;
	ok: boolean;
	id: string;
	/** Milliseconds since 1970. */
	at: number;
}

const ACTIVITY_KEY = 'marl-activity';
const ACTIVITY_LIMIT = 200;

// A stored value that is not a list (even valid JSON) is an empty log, so entries can always be added.
// The pages key their rows by `id`, so an entry without a text id, or with one an earlier entry
// holds, gets a new one; a time no date can hold would make the pages' date formats throw.
function logOf(value: unknown): ActivityEntry[] {
	if (!Array.isArray(value)) return [];
	const ids = new Set<string>();
	return value
		.filter(
			(entry): entry is ActivityEntry =>
				typeof entry === 'object' &&
				entry !== null &&
				typeof entry.at === 'number' &&
				!Number.isNaN(new Date(entry.at).getTime()) &&
				typeof entry.name === 'string'
		)
		.map((entry) => {
			const kept = typeof entry.id === 'string' && !ids.has(entry.id) ? entry : { ...entry, id: newId() };
			ids.add(kept.id);
			return kept;
		});
}

const stored = new Persisted(ACTIVITY_KEY, logOf, {
	onRefused: (error) => console.warn('activity write failed', error)
});

// The log is replaced whole on every change, so the list itself need not be proxied.
class Activity {
	#entries = $state.raw<ActivityEntry[]>([]);

	constructor() {
		this.#set(stored.read());
	}

	/** The entries, newest first, at most 200. */
	get entries(): readonly ActivityEntry[] {
		return this.#entries;
	}

	/** Adds an entry at the front; everything beyond the 200th goes. */
	log(action: ActivityAction, name: string, source: Source | undefined, ok: boolean) {
		const entry: ActivityEntry = { action, name, ok, id: newId(), at: Date.now() };
		if (source !== undefined) entry.source = source;
		this.#set([entry, ...this.#entries].slice(0, ACTIVITY_LIMIT));
	}

	clear() {
		this.#set([]);
	}

	#set(entries: ActivityEntry[]) {
		this.#entries = entries;
		stored.write(entries);
	}
}

export interface ActivityDay {
	/** The local calendar date, as year-month-day, unique per group. */
	day: string;
	label: string;
	entries: ActivityEntry[];
}

const dayOf = (date: Date) => `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;

/** Groups a newest-first log by local calendar day, newest day first. */
export function groupByDay(entries: readonly ActivityEntry[], now = new Date(), locale?: string): ActivityDay[] {
	const today = dayOf(now);
	const yesterday = dayOf(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1));
	const dateLabel = new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', year: 'numeric' });
	const groups = new Map<string, ActivityDay>();
	for (const entry of entries) {
		const date = new Date(entry.at);
		const day = dayOf(date);
		let group = groups.get(day);
		if (!group) {
			const label = day === today ? 'Today' : day === yesterday ? 'Yesterday' : dateLabel.format(date);
			group = { day, label, entries: [] };
			groups.set(day, group);
		}
		group.entries.push(entry);
	}
	return [...groups.values()];
}

const actionLabels: Record<ActivityAction, string> = {
	install: 'Installed',
	update: 'Updated',
	uninstall: 'Removed',
	'update-all': 'Updated all',
	setup: 'Set up'
};

// A failure reads as one in words, so the dot's colour is never the only sign of it.
const failedLabels: Record<ActivityAction, string> = {
	install: 'Install failed:',
	update: 'Update failed:',
	uninstall: 'Removal failed:',
	'update-all': 'Update all failed:',
	setup: 'Set-up failed:'
};

/** The words before an entry's name: what was done, or what failed. A stored log may hold other actions. */
export function activityLabel(entry: Pick<ActivityEntry, 'action' | 'ok'>): string {
	const known = Object.hasOwn(actionLabels, entry.action);
	if (entry.ok) return known ? actionLabels[entry.action] : String(entry.action);
	return known ? failedLabels[entry.action] : `${String(entry.action)} failed:`;
}

export const activity = new Activity();
