// The catalog editor's rules: what the filter shows, the counts, the source rows of an app, the
// edits a save can keep, and the trimming and checks before a save.
import type { CuratedApp, CuratedCategory, CuratedFile, Source } from '$lib/bridge';
import { cleanEntry, sourceRows, SOURCES } from '$lib/model/catalog-entry';
import { splitTags } from '$lib/model/tags';

// ---- Filter and counts

export function needleOf(filter: string): string {
	return filter.trim().toLowerCase();
}

export function appMatches(app: CuratedApp, needle: string): boolean {
	const words = [
		app.name ?? '',
		app.id,
		app.source,
		...(app.tags ?? []),
		...(app.alternates ?? []).map((alt) => alt.id)
	];
	return words.join(' ').toLowerCase().includes(needle);
}

export function categoryMatches(category: CuratedCategory, needle: string): boolean {
	return `${category.title} ${category.id}`.toLowerCase().includes(needle);
}

export interface View {
	/** The trimmed, lower-cased filter; empty when no filter is active. */
	needle: string;
	/** Built-in apps are hidden (the `showCuratedApps` setting is off). */
	onlyCustom: boolean;
}

export function appShown(category: CuratedCategory, app: CuratedApp, view: View): boolean {
	const passes = view.needle === '' || categoryMatches(category, view.needle) || appMatches(app, view.needle);
	return passes && (!view.onlyCustom || app.custom === true);
}

export function categoryListed(category: CuratedCategory, view: View): boolean {
	const passes =
		view.needle === '' ||
		categoryMatches(category, view.needle) ||
		category.apps.some((app) => appMatches(app, view.needle));
	return passes && (!view.onlyCustom || category.apps.some((app) => app.custom === true));
}

/** The apps a category counts; the filter plays no part. */
export function categoryCount(category: CuratedCategory, onlyCustom: boolean): number {
	return onlyCustom ? category.apps.filter((app) => app.custom === true).length : category.apps.length;
}

export function totalCount(file: CuratedFile, onlyCustom: boolean): number {
	return file.categories.reduce((sum, category) => sum + categoryCount(category, onlyCustom), 0);
}

export function categoryLabel(category: CuratedCategory, empty = 'Untitled'): string {
	return category.title || category.id || empty;
}

export function appLabel(app: CuratedApp): string {
	return app.name || app.id || 'Untitled app';
}

// ---- Source rows: the app's own source and id, then its alternates

/** Appends an alternate of the first source neither the app nor an alternate uses. */
export function addSourceRow(app: CuratedApp) {
	const used = sourceRows(app).map((row) => row.source);
	const source = SOURCES.find((candidate) => !used.includes(candidate)) ?? 'local';
	app.alternates = [...(app.alternates ?? []), { source, id: '' }];
}

/** Removes a row; removing the first makes the first alternate the app's own source and id. */
export function removeSourceRow(app: CuratedApp, index: number) {
	const alternates = app.alternates ?? [];
	if (index === 0) {
		const [next, ...rest] = alternates;
		if (!next) return;
		app.source = next.source;
		app.id = next.id;
		app.alternates = rest;
	} else {
		app.alternates = alternates.filter((_, at) => at !== index - 1);
	}
}

export function setRowSource(app: CuratedApp, index: number, source: Source) {
	if (index === 0) app.source = source;
	else if (app.alternates?.[index - 1]) app.alternates[index - 1].source = source;
}

export function setRowId(app: CuratedApp, index: number, id: string) {
	if (index === 0) app.id = id;
	else if (app.alternates?.[index - 1]) app.alternates[index - 1].id = id;
}

// ---- What a save cannot keep

// The catalog read lays the user's apps over the catalog in force: a built-in app comes back in
// its own category and place whatever the saved file says, so edits that move or drop one would
// be lost without a word.
export const BUILT_IN_REMOVE = "Built-in apps can't be removed";
export const BUILT_IN_ORDER = 'Built-in apps keep their place in the catalog';
export const CATEGORY_REMOVE = "This category holds built-in apps, which can't be removed";
export const CATEGORY_ORDER = 'Categories with built-in apps keep their place in the catalog';
export const CATEGORY_RENAME = 'Categories with built-in apps keep their title and id';

const builtIn = (app: CuratedApp | undefined) => app !== undefined && app.custom !== true;
const holdsBuiltIn = (category: CuratedCategory | undefined) => category?.apps.some(builtIn) ?? false;

/** Why the app cannot be moved by `step` (-1 up, +1 down), or null when it can (at an end it does nothing). */
export function appMoveLock(category: CuratedCategory, index: number, step: -1 | 1): string | null {
	return builtIn(category.apps[index]) || builtIn(category.apps[index + step]) ? BUILT_IN_ORDER : null;
}

export function appRemoveLock(app: CuratedApp): string | null {
	return builtIn(app) ? BUILT_IN_REMOVE : null;
}

export function categoryMoveLock(file: CuratedFile, index: number, step: -1 | 1): string | null {
	return holdsBuiltIn(file.categories[index]) || holdsBuiltIn(file.categories[index + step]) ? CATEGORY_ORDER : null;
}

export function categoryRemoveLock(category: CuratedCategory): string | null {
	return holdsBuiltIn(category) ? CATEGORY_REMOVE : null;
}

/** Why the category's title and id cannot be changed: the built-in apps bring theirs back. */
export function categoryRenameLock(category: CuratedCategory): string | null {
	return holdsBuiltIn(category) ? CATEGORY_RENAME : null;
}

/** Swaps the item with its neighbour; nothing happens at either end. Answers whether it moved. */
export function swap<T>(list: T[], index: number, step: -1 | 1): boolean {
	const other = index + step;
	if (index < 0 || other < 0 || index >= list.length || other >= list.length) return false;
	[list[index], list[other]] = [list[other], list[index]];
	return true;
}

// ---- Save

export { splitTags };

/** A new file: every text trimmed, empty source rows and repeated sources dropped. */
export function normalizeCatalog(file: CuratedFile): CuratedFile {
	return {
		version: file.version,
		categories: file.categories.map((category) => ({
			id: category.id.trim(),
			title: category.title.trim(),
			apps: category.apps.map(cleanEntry)
		}))
	};
}

/** The first problem in category order, each category's own before its apps'; null when none. */
export function validateCatalog(file: CuratedFile): string | null {
	const seen = new Set<string>();
	for (const category of file.categories) {
		if (category.id === '' || category.title === '') return 'Every category needs an id and a title.';
		if (seen.has(category.id)) return `Two categories share the id "${category.id}".`;
		seen.add(category.id);
		for (const app of category.apps) {
			if (app.id === '' && app.source !== 'local') return `An app in "${category.title}" is missing its package id.`;
		}
	}
	return null;
}

/** A new category or app of the editor. */
export function newCategory(): CuratedCategory {
	return { id: '', title: '', apps: [] };
}

export function newApp(): CuratedApp {
	return {
		id: '',
		source: 'winget',
		name: null,
		description: null,
		homepage: null,
		icon: null,
		alternates: [],
		tags: [],
		donate: null,
		releaseNotes: null,
		custom: true
	};
}
