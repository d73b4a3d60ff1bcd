// The in-place editor of one catalog entry: its form, and the change a save or a removal makes to
// the whole catalog file.
import type { CuratedApp, CuratedFile, Source } from '$lib/bridge';
import { cleanEntry, keptRows, SOURCES } from '$lib/model/catalog-entry';

export interface SourceRow {
	source: Source;
	id: string;
}

export interface EditForm {
	name: string;
	description: string;
	homepage: string;
	icon: string;
	donate: string;
	releaseNotes: string;
	/** The tags joined with ", ". */
	tags: string;
	/** The entry's own source and id first, then its alternates. */
	rows: SourceRow[];
	/** The id of the category chosen. */
	category: string;
	custom: boolean;
}

export const NO_SOURCE = 'The app needs at least one source with a package id.';
export const NO_CATEGORY = 'Could not find a category to save into.';
export const NOT_IN_CATALOG = 'This app is no longer in the catalog.';

/** Whether a catalog app is the entry the pane edits (the pane's id trimmed, case ignored). */
export function isEntry(app: CuratedApp, source: Source, id: string): boolean {
	return app.source === source && app.id.toLowerCase() === id.trim().toLowerCase();
}

function locate(file: CuratedFile, source: Source, id: string) {
	for (const category of file.categories) {
		const app = category.apps.find((candidate) => isEntry(candidate, source, id));
		if (app) return { category, app };
	}
	return null;
}

/** The form for the entry, or null when the file holds no such app. */
export function formFor(file: CuratedFile, source: Source, id: string): EditForm | null {
	const found = locate(file, source, id);
	if (!found) return null;
	const { app, category } = found;
	return {
		name: app.name ?? '',
		description: app.description ?? '',
		homepage: app.homepage ?? '',
		icon: app.icon ?? '',
		donate: app.donate ?? '',
		releaseNotes: app.releaseNotes ?? '',
		tags: (app.tags ?? []).join(', '),
		rows: [{ source: app.source, id: app.id }, ...(app.alternates ?? []).map((alt) => ({ ...alt }))],
		category: category.id,
		custom: app.custom === true
	};
}

/** The row "Add source" appends: the first source no row uses yet, "local" when all are used. */
export function newSourceRow(rows: readonly SourceRow[]): SourceRow {
	const free = SOURCES.find((source) => !rows.some((row) => row.source === source));
	return { source: free ?? 'local', id: '' };
}

/** The catalog app the form describes, or the problem that keeps it from being saved. */
export function appFromForm(form: EditForm): CuratedApp | { error: string } {
	const [first, ...alternates] = keptRows(form.rows);
	if (!first) return { error: NO_SOURCE };
	return cleanEntry({
		id: first.id,
		source: first.source,
		name: form.name,
		description: form.description,
		homepage: form.homepage,
		icon: form.icon,
		alternates,
		tags: form.tags.split(','),
		donate: form.donate,
		releaseNotes: form.releaseNotes,
		custom: form.custom
	});
}

/**
 * Puts the edited app into the file, in place: it leaves the category that held the entry and
 * goes to the end of the chosen one (or back to the end of its own). Answers the problem, if any,
 * and then changes nothing.
 */
export function saveEdit(file: CuratedFile, source: Source, id: string, form: EditForm): string | null {
	const app = appFromForm(form);
	if ('error' in app) return app.error;
	const old = locate(file, source, id)?.category ?? null;
	const target = file.categories.find((category) => category.id === form.category) ?? old;
	if (!target) return NO_CATEGORY;
	if (old) old.apps = old.apps.filter((candidate) => !isEntry(candidate, source, id));
	target.apps.push(app);
	return null;
}

/** Takes every app that is the entry out of every category. */
export function removeEntry(file: CuratedFile, source: Source, id: string) {
	for (const category of file.categories) {
		category.apps = category.apps.filter((candidate) => !isEntry(candidate, source, id));
	}
}

/** Whether the form differs from the one it was loaded as. */
export function formChanged(form: EditForm, loaded: EditForm): boolean {
	return JSON.stringify(form) !== JSON.stringify(loaded);
}
