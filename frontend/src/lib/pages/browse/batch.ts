// The browse page's batch over the selected apps: one after another, each waiting for its turn.

export interface BatchItem<V> {
	name: string;
	variants: V[];
}

export interface BatchProgressState {
	current: number;
	total: number;
	name: string;
}

/** Runs `act` for each item in selection order and answers how many ended well. */
export async function runBatch<V>(
	items: readonly BatchItem<V>[],
	act: (item: BatchItem<V>) => Promise<boolean>,
	progress: (state: BatchProgressState | null) => void
): Promise<number> {
	let ok = 0;
	try {
		for (const [index, item] of items.entries()) {
			progress({ current: index + 1, total: items.length, name: item.name });
			if (await act(item)) ok += 1;
		}
	} finally {
		progress(null);
	}
	return ok;
}

/** The one question a batch uninstall asks before it starts, naming every app. */
export function batchUninstallQuestion(names: readonly string[]) {
	return {
		title: `Uninstall ${names.length} apps?`,
		message: names.join('\n'),
		confirmLabel: 'Uninstall',
		danger: true
	};
}
