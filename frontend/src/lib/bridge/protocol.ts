// Every name that crosses between the page and the host, and the page-side contract of the
// native window. Nothing outside src/lib/bridge/ spells one of these names. The commands, shell
// operations and events here, and the records in types.ts, are held against contract.json, which
// the back-end writes from its own tables (contract.test.ts).
//
// Native window contract
// ----------------------
// Before any page script runs, the shell's user script defines `window.__marl_native__` as a
// `NativeHost`:
//
//   call(name, args) -> Promise
//     `name` is a command of `Commands` (e.g. "detect_managers") or a shell operation of
//     `SHELL` (e.g. "shell:window.minimize"); `args` is always a plain JSON object, `{}` when
//     there is nothing to send. The promise resolves with the answer as a parsed JSON value
//     (null for "nothing") and rejects with the failure text as a string: the command's error,
//     "Command {name} not found", "Command {name} not allowed by ACL", an argument error, or a
//     refused shell operation. The page's bridge hands that value to its caller unchanged.
//
// When the page's bridge loads it defines `window.__marl__` as a `PageBridge`. For every event
// the shell evaluates, in the order the events were sent,
//
//   window.__marl__ && window.__marl__.dispatch("op-log", {"opId":"1","stream":"stdout","line":"x"})
//
// with the event name as a JSON string and the payload as a JSON value literal. Events that come
// before the bridge has loaded, or for which the page has no handler, are dropped.
//
// The page tells the shell which events it listens to with "shell:event.listen" and
// "shell:event.unlisten" ({ event }), once per event name; the shell answers null once the
// registration holds. The shell needs this only for "marl://close-requested": while the page
// listens to it, closing the window raises that event (and the page then hides or destroys the
// window); otherwise closing destroys the window at once.
//
// Without `window.__marl_native__` the page is served by the loopback transport: commands and
// shell operations alike are POSTed to /__marl/invoke/{encodeURIComponent(name)} with the
// argument object as the JSON body, a failure answering its text with a status other than 200;
// events come from one event stream at /__marl/events, read with fetch. Every /__marl/ request
// carries the run's token as the X-Marl-Token header; the page takes it from its address's
// fragment (#token=T, where the entry address /?token=T sends the browser).

import type {
	CatalogInfo,
	CatalogUpdate,
	CuratedFile,
	ExitCode,
	IconItem,
	IconProgress,
	ManagerStatus,
	OpLogLine,
	Package,
	RefetchResult,
	ResizeDirection,
	SearchGroup,
	Source,
	Update,
	WindowSize
} from './types';

export interface NativeHost {
	call(name: string, args: Record<string, unknown>): Promise<unknown>;
}

export interface PageBridge {
	dispatch(event: string, payload: unknown): void;
}

/** The back-end's commands: the argument object each one takes and the answer it gives. */
export interface Commands {
	detect_managers: { args: Record<string, never>; answer: ManagerStatus[] };
	get_curated: { args: Record<string, never>; answer: CuratedFile };
	save_curated: { args: { file: CuratedFile }; answer: null };
	update_curated_catalog: { args: { apply: boolean }; answer: CatalogUpdate };
	custom_catalog_info: { args: Record<string, never>; answer: CatalogInfo | null };
	set_custom_catalog: { args: { source: string; isUrl: boolean }; answer: CatalogInfo };
	clear_custom_catalog: { args: Record<string, never>; answer: null };
	pick_catalog_file: { args: Record<string, never>; answer: string | null };
	search: { args: { query: string; sources: Source[] }; answer: SearchGroup[] };
	list_installed: { args: { sources: Source[] }; answer: Package[] };
	list_installed_fast: { args: Record<string, never>; answer: Package[] };
	list_updates: { args: { sources: Source[] }; answer: Package[] };
	app_info: { args: { source: Source; id: string }; answer: Package | null };
	install: { args: { source: Source; id: string; opId: string }; answer: ExitCode };
	scoop_needed_bucket: { args: { id: string }; answer: string | null };
	refetch_missing_icons: {
		args: { items: IconItem[]; steamgridKey: string | null };
		answer: RefetchResult;
	};
	uninstall: { args: { source: Source; id: string; opId: string }; answer: ExitCode };
	upgrade: { args: { source: Source; id: string; opId: string }; answer: ExitCode };
	bootstrap_manager: { args: { source: Source; opId: string }; answer: ExitCode };
	set_update_count: { args: { count: number }; answer: null };
	notify: { args: { title: string; body: string }; answer: null };
	pick_installer: { args: Record<string, never>; answer: string | null };
	scoop_buckets: { args: Record<string, never>; answer: string[] };
	scoop_known_buckets: { args: Record<string, never>; answer: string[] };
	add_scoop_bucket: { args: { name: string; opId: string }; answer: ExitCode };
	remove_scoop_bucket: { args: { name: string; opId: string }; answer: ExitCode };
	winget_update_sources: { args: { opId: string }; answer: ExitCode };
	scoop_update: { args: { opId: string }; answer: ExitCode };
	scoop_cleanup: { args: { opId: string }; answer: ExitCode };
	app_icon: {
		args: {
			source: Source;
			id: string;
			homepage: string | null;
			steamgridKey: string | null;
			gameName: string | null;
		};
		answer: string | null;
	};
	clear_icon_cache: { args: Record<string, never>; answer: null };
	get_steamgrid_key: { args: Record<string, never>; answer: string | null };
	set_steamgrid_key: { args: { key: string }; answer: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandAnswer<C extends CommandName> = Commands[C]['answer'];

/** The events a page can listen to, with their payloads. */
export interface Events {
	'op-log': OpLogLine;
	'icon-refetch-progress': IconProgress;
	'marl://resized': WindowSize;
	'marl://close-requested': null;
}

export type EventName = keyof Events;

/** The shell's own operations the page uses; the shell grants exactly these to the window `main`. */
export const SHELL = {
	windowIsMaximized: 'shell:window.is_maximized',
	windowMinimize: 'shell:window.minimize',
	windowToggleMaximize: 'shell:window.toggle_maximize',
	windowClose: 'shell:window.close',
	windowHide: 'shell:window.hide',
	windowDestroy: 'shell:window.destroy',
	windowStartDragging: 'shell:window.start_dragging',
	windowStartResizeDragging: 'shell:window.start_resize_dragging',
	updaterCheck: 'shell:updater.check',
	updaterDownloadAndInstall: 'shell:updater.download_and_install',
	processRestart: 'shell:process.restart',
	openerOpenUrl: 'shell:opener.open_url',
	appVersion: 'shell:app.version',
	eventListen: 'shell:event.listen',
	eventUnlisten: 'shell:event.unlisten'
} as const;

export type ShellOperation = (typeof SHELL)[keyof typeof SHELL];

/** The argument object and the answer of each shell operation. */
export interface ShellOperations {
	'shell:window.is_maximized': { args: Record<string, never>; answer: boolean };
	'shell:window.minimize': { args: Record<string, never>; answer: null };
	'shell:window.toggle_maximize': { args: Record<string, never>; answer: null };
	'shell:window.close': { args: Record<string, never>; answer: null };
	'shell:window.hide': { args: Record<string, never>; answer: null };
	'shell:window.destroy': { args: Record<string, never>; answer: null };
	'shell:window.start_dragging': { args: Record<string, never>; answer: null };
	'shell:window.start_resize_dragging': { args: { direction: ResizeDirection }; answer: null };
	'shell:updater.check': { args: Record<string, never>; answer: Update | null };
	/** Installs what the shell's last check found; `version` must be that update's. */
	'shell:updater.download_and_install': { args: { version: string }; answer: null };
	'shell:process.restart': { args: Record<string, never>; answer: null };
	/** Only mailto:, tel:, http: and https: addresses are opened. */
	'shell:opener.open_url': { args: { url: string }; answer: null };
	'shell:app.version': { args: Record<string, never>; answer: string };
	'shell:event.listen': { args: { event: EventName }; answer: null };
	'shell:event.unlisten': { args: { event: EventName }; answer: null };
}

/** The loopback transport's routes on the program's own origin. */
export const LOOPBACK = {
	invoke: '/__marl/invoke/',
	events: '/__marl/events',
	state: '/__marl/state'
} as const;
