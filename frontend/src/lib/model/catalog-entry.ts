// A catalog entry as a save keeps it, the one rule for the app page's edit pane and the catalog
// editor: every text trimmed (empty ones dropped), source rows without an id dropped except for
// "local", one row per source, and each tag once.
import type { CuratedApp, CuratedVariant, Source } from '$lib/bridge/types';
import { cleanTags } from './tags';

/** Every source an entry may name, in the order the pickers list them. */
export const SOURCES: readonly Source[] = ['winget', 'scoop', 'choco', 'msstore', 'local'];

export function isSource(value: string): value is Source {
	return (SOURCES as readonly string[]).includes(value);
}

/** An app's source rows: its own source and id first, then its alternates. */
export function sourceRows(app: CuratedApp): CuratedVariant[] {
	return [{ source: app.source, id: app.id }, ...(app.alternates ?? [])];
}

/** The rows a save keeps. */
export function keptRows(rows: readonly CuratedVariant[]): CuratedVariant[] {
	const kept: CuratedVariant[] = [];
	for (const row of rows) {
		const id = row.id.trim();
		if (id === '' && row.source !== 'local') continue;
		if (kept.some((variant) => variant.source === row.source)) continue;
		kept.push({ source: row.source, id });
	}
	return kept;
}

/** The text trimmed, or null when nothing is left. */
export function optionalText(text: string | null | undefined): string | null {
	const trimmed = (text ?? '').trim();
	return trimmed === '' ? null : trimmed;
}

/** The entry as saved; one without any kept row keeps its source and an empty id. */
export function cleanEntry(app: CuratedApp): CuratedApp {
	const [first, ...alternates] = keptRows(sourceRows(app));
	return {
		id: first ? first.id : '',
		source: first ? first.source : app.source,
		name: optionalText(app.name),
		description: optionalText(app.description),
		homepage: optionalText(app.homepage),
		icon: optionalText(app.icon),
		alternates,
		tags: cleanTags(app.tags ?? []),
		donate: optionalText(app.donate),
		releaseNotes: optionalText(app.releaseNotes),
		custom: app.custom === true
	};
}
