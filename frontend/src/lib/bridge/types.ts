// The records that cross the bridge, in the JSON forms the back-end writes and reads.

export type Source = 'winget' | 'scoop' | 'choco' | 'msstore' | 'local';

export interface Package {
	id: string;
	name: string;
	source: Source;
	version: string | null;
	availableVersion: string | null;
	publisher: string | null;
	installLocation: string | null;
	homepage: string | null;
	description: string | null;
	installed: boolean;
}

export interface SearchGroup {
	name: string;
	publisher: string | null;
	description: string | null;
	installed: boolean;
	variants: Package[];
}

export interface ManagerStatus {
	source: Exclude<Source, 'local'>;
	available: boolean;
	needsSetup: boolean;
	detail: string | null;
}

export interface OpLogLine {
	opId: string;
	stream: 'stdout' | 'stderr';
	line: string;
	/**
	 * True for what a console shows now of a line still being redrawn (a progress bar): it takes
	 * the place of the frame before it and is not kept once its line arrives.
	 */
	frame?: boolean;
}

export interface CuratedVariant {
	source: Source;
	id: string;
}

export interface CuratedApp {
	id: string;
	source: Source;
	name?: string | null;
	description?: string | null;
	homepage?: string | null;
	icon?: string | null;
	alternates?: CuratedVariant[];
	tags?: string[];
	donate?: string | null;
	releaseNotes?: string | null;
	custom?: boolean;
}

export interface CuratedCategory {
	id: string;
	title: string;
	apps: CuratedApp[];
}

export interface CuratedFile {
	version: number;
	categories: CuratedCategory[];
}

export interface CatalogInfo {
	source: string;
	isUrl: boolean;
	version: number;
	appCount: number;
}

export interface CatalogUpdate {
	updated: boolean;
	available: boolean;
	version: number;
	appCount: number;
	message: string;
}

export interface IconItem {
	source: Source;
	id: string;
	homepage?: string | null;
	gameName?: string | null;
}

export interface RefetchResult {
	fetched: number;
	failed: number;
}

export interface IconProgress {
	current: number;
	total: number;
}

/** An operation's exit code: a signed 32-bit integer, 0 for success. */
export type ExitCode = number;

/** What the updater's check offers. */
export interface Update {
	version: string;
	currentVersion: string;
	date: string | null;
	body: string | null;
}

export interface WindowSize {
	width: number;
	height: number;
}

export type ResizeDirection =
	'North' | 'South' | 'East' | 'West' | 'NorthEast' | 'NorthWest' | 'SouthEast' | 'SouthWest';
