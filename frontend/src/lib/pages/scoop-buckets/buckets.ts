// The rows of the Scoop buckets page: added buckets and the ones Scoop knows of, each name once.

export type BucketFilter = 'all' | 'added' | 'available';

export interface BucketRow {
	name: string;
	added: boolean;
	description: string;
}

export const bucketDescriptions: Readonly<Record<string, string>> = {
	main: 'Core command-line tools',
	extras: 'GUI apps - Firefox, VLC, Discord, VS Code…',
	versions: 'Alternate and older app versions',
	nirsoft: 'NirSoft utilities',
	games: 'Games and game tools',
	java: 'Java runtimes and JDKs',
	php: 'PHP versions',
	nonportable: 'Apps that need a full installer',
	sysinternals: 'Microsoft Sysinternals tools'
};

export const filterTitles: Readonly<Record<BucketFilter, string>> = {
	all: 'All buckets',
	added: 'Added',
	available: 'Available'
};

function describe(name: string, added: boolean): string {
	if (Object.hasOwn(bucketDescriptions, name)) return bucketDescriptions[name];
	return added ? 'Added bucket' : '';
}

const collator = new Intl.Collator();

/** "main" first, then added before available, then by name. */
export function bucketRows(added: readonly string[], known: readonly string[]): BucketRow[] {
	const addedSet = new Set(added);
	const names = [...new Set([...added, ...known])];
	return names
		.map((name) => ({ name, added: addedSet.has(name), description: describe(name, addedSet.has(name)) }))
		.sort((a, b) => {
			if (a.name === 'main' || b.name === 'main') return a.name === 'main' ? -1 : 1;
			if (a.added !== b.added) return a.added ? -1 : 1;
			return collator.compare(a.name, b.name);
		});
}

export function filterRows(rows: readonly BucketRow[], filter: BucketFilter): BucketRow[] {
	if (filter === 'added') return rows.filter((row) => row.added);
	if (filter === 'available') return rows.filter((row) => !row.added);
	return [...rows];
}

export interface BucketView {
	managersKnown: boolean;
	scoopAvailable: boolean;
	/** null until the first answer. */
	added: readonly string[] | null;
	known: readonly string[];
	filter: BucketFilter;
}

/** The text the pane shows instead of rows, or null when it shows rows. */
export function bucketPaneText(view: BucketView, shown: number): string | null {
	if (!view.managersKnown) return 'Loading…';
	if (!view.scoopAvailable) return "Scoop isn't installed, so it has no buckets to manage.";
	if (view.added === null) return 'Loading…';
	if (shown > 0) return null;
	// Both lists empty means Scoop itself answered nothing (its list commands fail to empty).
	if (view.added.length === 0 && view.known.length === 0) return 'Scoop listed no buckets.';
	return view.filter === 'available' ? 'Every known bucket is already added.' : 'No buckets here.';
}
