// The user's settings, kept whole in browser storage. The
// SteamGridDB key is the one exception: the back-end keeps it protected at rest, and here it
// lives in memory only.
import { getSteamGridKey, setSteamGridKey } from '$lib/bridge';
import type { Source } from '$lib/bridge';
import { SOURCES } from '$lib/model/catalog-entry';
import { Persisted } from './browser-storage';

export type ThemeMode = 'light' | 'dark' | 'system';
export type AccentName = 'purple' | 'blue' | 'green' | 'pink' | 'orange' | 'teal' | 'aurora';
export type Accent = AccentName | 'custom';
export type SettingsTab = 'general' | 'appearance' | 'sources' | 'updates' | 'about';
export type DiscoverView = 'grid' | 'list';
export type ManagerFlags = Record<Source, boolean>;
export type ListedSource = Exclude<Source, 'local'>;

export interface UiSettings {
	themeMode: ThemeMode;
	accent: Accent;
	customAccent: string;
	managers: ManagerFlags;
	preferredSource: Source | null;
	showOutput: boolean;
	downloadIcons: boolean;
	/** Held in memory only; never part of the stored record. */
	steamGridKey: string;
	setupComplete: boolean;
	closeToTray: boolean;
	askCloseToTray: boolean;
	notifyUpdates: boolean;
	notifyOperations: boolean;
	refreshOnStartup: boolean;
	autoCheckUpdates: boolean;
	warnChocoAdmin: boolean;
	showCuratedApps: boolean;
	hiddenApps: string[];
	settingsTab: SettingsTab;
	discoverView: DiscoverView;
}

const SETTINGS_KEY = 'marl-settings';

/** The sources a listing asks, in the order the managers are shown. */
export const LISTED_SOURCES: readonly ListedSource[] = ['winget', 'scoop', 'choco', 'msstore'];
const THEME_MODES: readonly ThemeMode[] = ['light', 'dark', 'system'];
const ACCENTS: readonly Accent[] = ['purple', 'blue', 'green', 'pink', 'orange', 'teal', 'aurora', 'custom'];
const SETTINGS_TABS: readonly SettingsTab[] = ['general', 'appearance', 'sources', 'updates', 'about'];
const DISCOVER_VIEWS: readonly DiscoverView[] = ['grid', 'list'];
const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

export const accentChoices: readonly { name: AccentName; label: string; color: string }[] = [
	{ name: 'purple', label: 'Purple', color: '#7c3aed' },
	{ name: 'blue', label: 'Blue', color: '#2563eb' },
	{ name: 'green', label: 'Green', color: '#059669' },
	{ name: 'pink', label: 'Pink', color: '#db2777' },
	{ name: 'orange', label: 'Orange', color: '#ea580c' },
	{ name: 'teal', label: 'Teal', color: '#0d9488' },
	{ name: 'aurora', label: 'Aurora', color: '#9540b8' }
];

const defaultManagers = (): ManagerFlags => ({ winget: true, scoop: true, choco: true, msstore: true, local: true });

export const defaultSettings: Readonly<UiSettings> = Object.freeze({
	themeMode: 'system',
	accent: 'purple',
	customAccent: '#7c3aed',
	managers: Object.freeze(defaultManagers()),
	preferredSource: null,
	showOutput: false,
	downloadIcons: false,
	steamGridKey: '',
	setupComplete: false,
	closeToTray: false,
	askCloseToTray: true,
	notifyUpdates: false,
	notifyOperations: false,
	refreshOnStartup: true,
	autoCheckUpdates: false,
	warnChocoAdmin: true,
	showCuratedApps: true,
	hiddenApps: Object.freeze([]) as unknown as string[],
	settingsTab: 'general',
	discoverView: 'grid'
});

const SETTING_KEYS = Object.keys(defaultSettings) as (keyof UiSettings)[];

function freshDefaults(): UiSettings {
	return { ...defaultSettings, managers: defaultManagers(), hiddenApps: [] };
}

const isBool = (value: unknown): value is boolean => typeof value === 'boolean';
const oneOf =
	<T>(choices: readonly T[]) =>
	(value: unknown): value is T =>
		choices.includes(value as T);

// What a stored value must be to be taken; anything else falls back to that key's default.
const valid: {
	[K in Exclude<keyof UiSettings, 'managers' | 'hiddenApps' | 'steamGridKey'>]: (value: unknown) => boolean;
} = {
	themeMode: oneOf(THEME_MODES),
	accent: oneOf(ACCENTS),
	customAccent: (value) => typeof value === 'string' && HEX_COLOUR.test(value),
	preferredSource: (value) => value === null || oneOf(SOURCES)(value),
	showOutput: isBool,
	downloadIcons: isBool,
	setupComplete: isBool,
	closeToTray: isBool,
	askCloseToTray: isBool,
	notifyUpdates: isBool,
	notifyOperations: isBool,
	refreshOnStartup: isBool,
	autoCheckUpdates: isBool,
	warnChocoAdmin: isBool,
	showCuratedApps: isBool,
	settingsTab: oneOf(SETTINGS_TABS),
	discoverView: oneOf(DISCOVER_VIEWS)
};

const isRecord = (value: unknown): value is Record<string, unknown> =>
	typeof value === 'object' && value !== null && !Array.isArray(value);

/** What a stored record yields: the settings, the keys beyond the twenty, and a plain key. */
interface ParsedSettings {
	settings: UiSettings;
	extras: Record<string, unknown>;
	/** A key stored in the clear by an older version, to be moved into the secret store. */
	plainKey: string | null;
}

/** Reads the stored `marl-settings` value; anything but an object (nothing, damage) gives the defaults. */
function parseSettings(stored: unknown): ParsedSettings {
	const parsed: ParsedSettings = { settings: freshDefaults(), extras: {}, plainKey: null };
	if (!isRecord(stored)) return parsed;

	const record = { ...stored };
	if (!('showCuratedApps' in record) && isBool(record.onlyCustomApps)) {
		record.showCuratedApps = !record.onlyCustomApps;
	}
	delete record.onlyCustomApps;

	const out = parsed.settings as unknown as Record<string, unknown>;
	for (const [key, value] of Object.entries(record)) {
		if (!(SETTING_KEYS as string[]).includes(key)) {
			parsed.extras[key] = value;
		} else if (key === 'managers') {
			if (!isRecord(value)) continue;
			for (const source of SOURCES) {
				if (isBool(value[source])) parsed.settings.managers[source] = value[source];
			}
		} else if (key === 'hiddenApps') {
			if (Array.isArray(value)) {
				parsed.settings.hiddenApps = value.filter((entry): entry is string => typeof entry === 'string');
			}
		} else if (key === 'steamGridKey') {
			const plain = typeof value === 'string' ? value.trim() : '';
			if (plain) parsed.plainKey = plain;
		} else if (valid[key as keyof typeof valid](value)) {
			out[key] = value;
		}
	}
	return parsed;
}

/** The keys `set` changes as they are; the others change through the verbs that keep their rule. */
export type PlainSetting = Exclude<keyof UiSettings, 'managers' | 'hiddenApps' | 'steamGridKey' | 'customAccent'>;

// Read as it is stored: the record is parsed over the defaults when the settings load.
const stored = new Persisted<unknown>(SETTINGS_KEY, (value) => value, {
	onRefused: (error) => console.warn('settings write failed', error)
});

class Settings {
	#values = $state<UiSettings>(freshDefaults());
	// Keys of the stored record beyond the twenty, written back unchanged.
	#extras: Record<string, unknown> = {};
	// A plain key from an older record stays where it was until the secret store holds it, so a
	// refused move never loses the user's key; nothing new is ever written in the clear.
	#unmovedKey: string | null = null;
	// Counts the key's changes, so the start-up read cannot undo a change made while it ran.
	#keyChanges = 0;
	#keyLoad: Promise<void> = Promise.resolve();

	get themeMode(): UiSettings['themeMode'] {
		return this.#values.themeMode;
	}
	get accent(): UiSettings['accent'] {
		return this.#values.accent;
	}
	get customAccent(): UiSettings['customAccent'] {
		return this.#values.customAccent;
	}
	get managers(): Readonly<ManagerFlags> {
		return this.#values.managers;
	}
	get preferredSource(): UiSettings['preferredSource'] {
		return this.#values.preferredSource;
	}
	get showOutput(): UiSettings['showOutput'] {
		return this.#values.showOutput;
	}
	get downloadIcons(): UiSettings['downloadIcons'] {
		return this.#values.downloadIcons;
	}
	/** Held in memory only: the back-end keeps it protected at rest. */
	get steamGridKey(): UiSettings['steamGridKey'] {
		return this.#values.steamGridKey;
	}
	get setupComplete(): UiSettings['setupComplete'] {
		return this.#values.setupComplete;
	}
	get closeToTray(): UiSettings['closeToTray'] {
		return this.#values.closeToTray;
	}
	get askCloseToTray(): UiSettings['askCloseToTray'] {
		return this.#values.askCloseToTray;
	}
	get notifyUpdates(): UiSettings['notifyUpdates'] {
		return this.#values.notifyUpdates;
	}
	get notifyOperations(): UiSettings['notifyOperations'] {
		return this.#values.notifyOperations;
	}
	get refreshOnStartup(): UiSettings['refreshOnStartup'] {
		return this.#values.refreshOnStartup;
	}
	get autoCheckUpdates(): UiSettings['autoCheckUpdates'] {
		return this.#values.autoCheckUpdates;
	}
	get warnChocoAdmin(): UiSettings['warnChocoAdmin'] {
		return this.#values.warnChocoAdmin;
	}
	get showCuratedApps(): UiSettings['showCuratedApps'] {
		return this.#values.showCuratedApps;
	}
	get hiddenApps(): readonly string[] {
		return this.#values.hiddenApps;
	}
	get settingsTab(): UiSettings['settingsTab'] {
		return this.#values.settingsTab;
	}
	get discoverView(): UiSettings['discoverView'] {
		return this.#values.discoverView;
	}

	set<K extends PlainSetting>(key: K, value: UiSettings[K]) {
		this.#update({ [key]: value });
	}

	/** Selects the custom accent, in `colour`. */
	setCustomAccent(colour: string) {
		this.#update({ accent: 'custom', customAccent: colour });
	}

	setManagerEnabled(source: Source, enabled: boolean) {
		this.#update({ managers: { ...this.#values.managers, [source]: enabled } });
	}

	hideApp(key: string) {
		if (this.#values.hiddenApps.includes(key)) return;
		this.#update({ hiddenApps: [...this.#values.hiddenApps, key] });
	}

	unhideApp(key: string) {
		this.#update({ hiddenApps: this.#values.hiddenApps.filter((entry) => entry !== key) });
	}

	/**
	 * Keeps the key, trimmed, in memory for the icon calls and in the back-end's secret store.
	 * Answers whether the secret store took it (a refusal is also written to the console).
	 */
	setSteamGridKey(key: string): Promise<boolean> {
		return this.#storeKey(key.trim());
	}

	/** Settles once the start-up read of the SteamGridDB key has ended, whether it found one or not. */
	steamGridKeyReady(): Promise<void> {
		return this.#keyLoad;
	}

	/** Loads the stored record over the defaults and writes the result back at once. */
	load() {
		const parsed = parseSettings(stored.read());
		this.#extras = parsed.extras;
		this.#unmovedKey = parsed.plainKey;
		Object.assign(this.#values, parsed.settings, { steamGridKey: parsed.plainKey ?? '' });
		this.#write();
		this.#keyLoad = this.#loadKey(parsed.plainKey);
	}

	/** Every key back to its default but `setupComplete`; keys beyond the twenty and the key go. */
	reset(): Promise<boolean> {
		this.#extras = {};
		const { setupComplete } = this.#values;
		Object.assign(this.#values, freshDefaults(), { setupComplete });
		return this.#storeKey('');
	}

	/** The record as stored: every key but the SteamGridDB key, then the keys beyond the twenty. */
	#storedRecord(): Record<string, unknown> {
		const record: Record<string, unknown> = { ...this.#extras };
		for (const key of SETTING_KEYS) {
			if (key === 'steamGridKey') continue;
			record[key] = $state.snapshot(this.#values[key]);
		}
		if (this.#unmovedKey !== null) record.steamGridKey = this.#unmovedKey;
		return record;
	}

	#write() {
		stored.write(this.#storedRecord());
	}

	#update(change: Partial<UiSettings>) {
		Object.assign(this.#values, change);
		this.#write();
	}

	async #loadKey(plainKey: string | null) {
		const changes = this.#keyChanges;
		if (plainKey !== null) {
			try {
				await setSteamGridKey(plainKey);
				if (this.#unmovedKey === plainKey) {
					this.#unmovedKey = null;
					this.#write();
				}
			} catch (error) {
				console.warn('steamgrid key move failed', error);
			}
			return;
		}
		try {
			const key = await getSteamGridKey();
			if (changes === this.#keyChanges) this.#values.steamGridKey = key ?? '';
		} catch (error) {
			console.warn('steamgrid key read failed', error);
		}
	}

	async #storeKey(key: string): Promise<boolean> {
		this.#keyChanges += 1;
		this.#unmovedKey = null;
		this.#values.steamGridKey = key;
		this.#write();
		try {
			await setSteamGridKey(key);
			return true;
		} catch (error) {
			console.warn('steamgrid key save failed', error);
			return false;
		}
	}
}

export const settings = new Settings();
settings.load();
