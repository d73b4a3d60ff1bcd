// One function per back-end command, each sending exactly its argument object.
import { withUniqueTags } from '$lib/model/tags';
import { bridge } from './instance';
import type { CommandAnswer, CommandArgs, CommandName } from './protocol';
import type { CuratedFile, IconItem, Source } from './types';

/** Calls a command by name; the answer's type follows from the name. */
export function invoke<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandAnswer<C>> {
	return bridge.invoke<CommandAnswer<C>>(command, args);
}

export const detectManagers = () => invoke('detect_managers', {});
// Every reader of the catalog gets each app's tags once.
export const getCurated = () => invoke('get_curated', {}).then(withUniqueTags);
export const saveCurated = (file: CuratedFile) => invoke('save_curated', { file });
export const updateCuratedCatalog = (apply: boolean) => invoke('update_curated_catalog', { apply });
export const customCatalogInfo = () => invoke('custom_catalog_info', {});
export const setCustomCatalog = (source: string, isUrl: boolean) => invoke('set_custom_catalog', { source, isUrl });
export const clearCustomCatalog = () => invoke('clear_custom_catalog', {});
export const pickCatalogFile = () => invoke('pick_catalog_file', {});
export const search = (query: string, sources: Source[]) => invoke('search', { query, sources });
export const listInstalled = (sources: Source[]) => invoke('list_installed', { sources });
export const listInstalledFast = () => invoke('list_installed_fast', {});
export const listUpdates = (sources: Source[]) => invoke('list_updates', { sources });
export const appInfo = (source: Source, id: string) => invoke('app_info', { source, id });
/** For `local`, `id` is the installer file's full path. */
export const install = (source: Source, id: string, opId: string) => invoke('install', { source, id, opId });
export const scoopNeededBucket = (id: string) => invoke('scoop_needed_bucket', { id });
/** An empty key is sent as null. */
export const refetchMissingIcons = (items: IconItem[], steamGridKey: string | null) =>
	invoke('refetch_missing_icons', { items, steamgridKey: steamGridKey ? steamGridKey : null });
export const uninstall = (source: Source, id: string, opId: string) => invoke('uninstall', { source, id, opId });
export const update = (source: Source, id: string, opId: string) => invoke('upgrade', { source, id, opId });
export const bootstrapManager = (source: Source, opId: string) => invoke('bootstrap_manager', { source, opId });
export const setUpdateCount = (count: number) => invoke('set_update_count', { count });
export const notify = (title: string, body: string) => invoke('notify', { title, body });
export const pickInstaller = () => invoke('pick_installer', {});
export const scoopBuckets = () => invoke('scoop_buckets', {});
export const scoopKnownBuckets = () => invoke('scoop_known_buckets', {});
export const addScoopBucket = (name: string, opId: string) => invoke('add_scoop_bucket', { name, opId });
export const removeScoopBucket = (name: string, opId: string) => invoke('remove_scoop_bucket', { name, opId });
export const wingetUpdateSources = (opId: string) => invoke('winget_update_sources', { opId });
export const scoopUpdate = (opId: string) => invoke('scoop_update', { opId });
export const scoopCleanup = (opId: string) => invoke('scoop_cleanup', { opId });
/** An empty key or game name is sent as null. */
export const appIcon = (
	source: Source,
	id: string,
	homepage: string | null,
	steamGridKey: string | null,
	gameName: string | null
) => invoke('app_icon', { source, id, homepage, steamgridKey: steamGridKey || null, gameName: gameName || null });
export const clearIconCache = () => invoke('clear_icon_cache', {});
/** The SteamGridDB key as the back-end keeps it protected at rest, or null when none is stored. */
export const getSteamGridKey = () => invoke('get_steamgrid_key', {});
/** Stores the key protected at rest; an empty or blank key clears it. */
export const setSteamGridKey = (key: string) => invoke('set_steamgrid_key', { key });
