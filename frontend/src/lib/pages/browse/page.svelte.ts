// The browse page's own state: made afresh on every entry to "/", shared by its two views.
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import { getCurated, search, type CuratedFile, type SearchGroup } from '$lib/bridge';
import { failureText } from '$lib/model/failure';
import { managers } from '$lib/stores/managers.svelte';
import type { BatchItem, BatchProgressState } from './batch';
import type { TagMode, Variant } from './discover';
import { Latest } from './latest';
import { RECENT_KEY, recentOf, withRecent } from './recent';
import { Persisted } from '$lib/stores/browser-storage';

// A refused write only loses the list at the next start.
const recentSearches = new Persisted(RECENT_KEY, recentOf);

export class BrowseState {
	// The page's copy of the catalog: it feeds both views, and only the newest fetch is applied.
	catalog = $state.raw<CuratedFile | null>(null);
	catalogLoading = $state(true);
	#catalogFetches = new Latest();

	// Selection mode and its batch.
	selecting = $state(false);
	readonly selection = new SvelteMap<string, BatchItem<Variant>>();
	progress = $state<BatchProgressState | null>(null);
	installing = $state(false);
	uninstalling = $state(false);

	// Discover.
	query = $state('');
	results = $state.raw<SearchGroup[]>([]);
	searching = $state(false);
	searchError = $state<string | null>(null);
	lastSearched = $state('');
	#searches = new Latest();
	recent = $state<string[]>(recentSearches.read());
	readonly tags = new SvelteSet<string>();
	tagMode = $state<TagMode>('all');
	tagFilterOpen = $state(false);
	category = $state('all');

	// Library.
	group = $state('all');
	filter = $state('');
	showHidden = $state(false);

	/** The trimmed Discover query: while it is not empty the rails give way to the results. */
	get searchText() {
		return this.query.trim();
	}

	get searchDone() {
		return this.searchText !== '' && this.searchText === this.lastSearched;
	}

	async fetchCatalog(): Promise<void> {
		const fetch = this.#catalogFetches.next();
		try {
			const catalog = await getCurated();
			if (this.#catalogFetches.isCurrent(fetch)) this.catalog = catalog;
		} catch (error) {
			console.warn('curated load failed', error);
		} finally {
			this.catalogLoading = false;
		}
	}

	/** Searches the enabled sources for the trimmed query; a later search overrides this one. */
	async runSearch(): Promise<void> {
		const text = this.searchText;
		if (!text) return;
		const request = this.#searches.next();
		this.searching = true;
		this.searchError = null;
		try {
			const results = await search(text, [...managers.enabledSources]);
			if (!this.#searches.isCurrent(request)) return;
			this.results = results;
			this.lastSearched = text;
			this.recent = withRecent(this.recent, text);
			recentSearches.write(this.recent);
		} catch (error) {
			if (!this.#searches.isCurrent(request)) return;
			this.searchError = failureText(error);
			this.results = [];
		} finally {
			if (this.#searches.isCurrent(request)) this.searching = false;
		}
	}

	toggleSelecting() {
		if (this.selecting) this.endSelection();
		else this.selecting = true;
	}

	endSelection() {
		this.selecting = false;
		this.selection.clear();
	}

	toggleSelected(key: string, item: BatchItem<Variant>) {
		if (this.selection.has(key)) this.selection.delete(key);
		else this.selection.set(key, item);
	}
}
