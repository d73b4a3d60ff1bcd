// The user's settings, kept whole in browser storage. The
// SteamGridDB key is the one exception: the back-end keeps it protected at rest, and here it
// lives in memory only.
import { getSteamgridKey, setSteamgridKey } from '$lib/bridge';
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

export const SETTINGS_KEY = 'marl-settings';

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
const valid: { [K in Exclude<keyof UiSettings, 'managers' | 'hiddenApps'>]: (value: unknown) => boolean } = {
	themeMode: oneOf(THEME_MODES),
	accent: oneOf(ACCENTS),
	customAccent: (value) => typeof value === 'string' && HEX_COLOUR.test(value),
	preferredSource: (value) => value === null || oneOf(SOURCES)(value),
	showOutput: isBool,
	downloadIcons: isBool,
	steamGridKey: (value) => typeof value === 'string',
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
export interface ParsedSettings {
	settings: UiSettings;
	extras: Record<string, unknown>;
	/** A key stored in the clear by an older version, to be moved into the secret store. */
	plainKey: string | null;
}

/** Reads the stored `marl-settings` value; anything but an object (nothing, damage) gives the defaults. */
export function parseSettings(stored: unknown): ParsedSettings {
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

export const settings = $state<UiSettings>(freshDefaults());

// Keys of the stored record beyond the twenty, written back unchanged.
let extras: Record<string, unknown> = {};
// A plain key from an older record stays where it was until the secret store holds it, so a
// refused move never loses the user's key; nothing new is ever written in the clear.
let unmovedKey: string | null = null;
// Counts the key's changes, so the start-up read cannot undo a change made while it ran.
let keyChanges = 0;

/** The record as stored: every key but the SteamGridDB key, then the keys beyond the twenty. */
export function storedRecord(): Record<string, unknown> {
	const record: Record<string, unknown> = { ...extras };
	for (const key of SETTING_KEYS) {
		if (key === 'steamGridKey') continue;
		record[key] = $state.snapshot(settings[key]);
	}
	if (unmovedKey !== null) record.steamGridKey = unmovedKey;
	return record;
}

// Read as it is stored: the record is parsed over the defaults when the settings load.
const stored = new Persisted<unknown>(SETTINGS_KEY, (value) => value, {
	onRefused: (error) => console.warn('settings write failed', error)
});

function writeSettings() {
	stored.write(storedRecord());
}

function update(change: Partial<UiSettings>) {
	Object.assign(settings, change);
	writeSettings();
}

let keyLoad: Promise<void> = Promise.resolve();

/** Settles once the start-up read of the SteamGridDB key has ended, whether it found one or not. */
export function steamGridKeyReady(): Promise<void> {
	return keyLoad;
}

async function loadKey(plainKey: string | null) {
	const changes = keyChanges;
	if (plainKey !== null) {
		try {
			await setSteamgridKey(plainKey);
			if (unmovedKey === plainKey) {
				unmovedKey = null;
				writeSettings();
			}
		} catch (error) {
			console.warn('steamgrid key move failed', error);
		}
		return;
	}
	try {
		const key = await getSteamgridKey();
		if (changes === keyChanges) settings.steamGridKey = key ?? '';
	} catch (error) {
		console.warn('steamgrid key read failed', error);
	}
}

/** Loads the stored record over the defaults and writes the result back at once. */
export function loadSettings() {
	const parsed = parseSettings(stored.read());
	extras = parsed.extras;
	unmovedKey = parsed.plainKey;
	Object.assign(settings, parsed.settings, { steamGridKey: parsed.plainKey ?? '' });
	writeSettings();
	keyLoad = loadKey(parsed.plainKey);
}

export const setThemeMode = (themeMode: ThemeMode) => update({ themeMode });
export const setAccent = (accent: AccentName) => update({ accent });
export const setCustomAccent = (customAccent: string) => update({ accent: 'custom', customAccent });
export const setManagerEnabled = (source: Source, enabled: boolean) =>
	update({ managers: { ...settings.managers, [source]: enabled } });
export const setPreferredSource = (preferredSource: Source | null) => update({ preferredSource });
export const setShowOutput = (showOutput: boolean) => update({ showOutput });
export const setDownloadIcons = (downloadIcons: boolean) => update({ downloadIcons });
export const setCloseToTray = (closeToTray: boolean) => update({ closeToTray });
export const setAskCloseToTray = (askCloseToTray: boolean) => update({ askCloseToTray });
export const setNotifyUpdates = (notifyUpdates: boolean) => update({ notifyUpdates });
export const setNotifyOperations = (notifyOperations: boolean) => update({ notifyOperations });
export const setRefreshOnStartup = (refreshOnStartup: boolean) => update({ refreshOnStartup });
export const setAutoCheckUpdates = (autoCheckUpdates: boolean) => update({ autoCheckUpdates });
export const setWarnChocoAdmin = (warnChocoAdmin: boolean) => update({ warnChocoAdmin });
export const setShowCuratedApps = (showCuratedApps: boolean) => update({ showCuratedApps });
export const setSettingsTab = (settingsTab: SettingsTab) => update({ settingsTab });
export const setDiscoverView = (discoverView: DiscoverView) => update({ discoverView });
export const completeSetup = () => update({ setupComplete: true });
export const restartSetup = () => update({ setupComplete: false });

export function hideApp(key: string) {
	if (settings.hiddenApps.includes(key)) return;
	update({ hiddenApps: [...settings.hiddenApps, key] });
}

export function unhideApp(key: string) {
	update({ hiddenApps: settings.hiddenApps.filter((entry) => entry !== key) });
}

async function storeKey(key: string): Promise<boolean> {
	keyChanges += 1;
	unmovedKey = null;
	settings.steamGridKey = key;
	writeSettings();
	try {
		await setSteamgridKey(key);
		return true;
	} catch (error) {
		console.warn('steamgrid key save failed', error);
		return false;
	}
}

/**
 * Keeps the key, trimmed, in memory for the icon calls and in the back-end's secret store.
 * Answers whether the secret store took it (a refusal is also written to the console).
 */
export const setSteamGridKey = (key: string) => storeKey(key.trim());

/** Every key back to its default but `setupComplete`; keys beyond the twenty and the key go. */
export function resetSettings(): Promise<boolean> {
	extras = {};
	const { setupComplete } = settings;
	Object.assign(settings, freshDefaults(), { setupComplete });
	return storeKey('');
}

loadSettings();
