// The program's own release notes, compiled in: nothing is fetched, so the notes are the build's.

export interface ChangelogRelease {
	/** major.minor.patch */
	version: string;
	/** YYYY-MM-DD */
	date: string;
	changes: string[];
}

export interface ReleaseGroup {
	/** The version's first two parts, such as 0.6. */
	key: string;
	releases: ChangelogRelease[];
}

/** Newest first; the first record is the running version. */
export const changelog: readonly ChangelogRelease[] = [
	{
		version: '0.9.1',
		date: '2026-07-18',
		changes: [
			'The SteamGridDB key is now kept protected by the system instead of in the settings file.',
			'Scoop buckets that were just added no longer flash "Add" while the list reloads.',
			'A Scoop that lists no buckets at all now says so instead of claiming every bucket is added.',
			'Setting up the same package manager twice from two screens no longer queues it twice.',
			'Pressing Enter in the custom catalog address field while a catalog loads no longer starts a second load.',
			'Back links on app pages always stay inside the program.',
			'The catalog editor asks before it throws away unsaved changes.'
		]
	},
	{
		version: '0.9.0',
		date: '2026-07-14',
		changes: [
			'New catalog editor: add, edit, reorder and remove apps and categories of your catalog.',
			"App pages gained an edit pane for changing an app's catalog entry in place.",
			'Settings can load a custom catalog from a file or a web address.',
			'Signed catalog updates can be checked for and applied from Settings.',
			'The About tab shows the six newest entries of the activity log.',
			'Faster start: cached package lists are shown while the managers are asked again.'
		]
	},
	{
		version: '0.8.1',
		date: '2026-07-13',
		changes: [
			'Fixed icons that stayed blank after the icon cache was cleared.',
			'Chocolatey upgrades that need administrator rights now warn before they start.',
			'The update count in the tray tooltip follows ignored updates.',
			'Fixed a crash when a package manager printed an empty table.'
		]
	},
	{
		version: '0.8.0',
		date: '2026-07-12',
		changes: [
			'Added the Scoop buckets page: add and remove buckets from Settings.',
			'Updates can be ignored per version; ignored updates move to their own list.',
			'Operation cards can be retried after a failure.',
			'New Aurora accent with a gradient fill.',
			'Notifications for long operations when the window is hidden.',
			'The Library groups installed apps by kind.',
			'Keyboard shortcuts dialog, opened with "?".'
		]
	},
	{
		version: '0.7.1',
		date: '2026-07-04',
		changes: [
			'Fixed search results that showed the same app twice when two sources named it alike.',
			'Winget output with progress bars no longer breaks the operation log.',
			'The window remembers its size and position between runs.',
			'Scoop apps from extra buckets install with their bucket added first.',
			'Fixed the theme flashing light for a moment on a dark system.',
			'Uninstalling from the Library asks before it starts.',
			'Smaller memory use while many icons load at once.'
		]
	},
	{
		version: '0.7.0',
		date: '2026-07-03',
		changes: [
			'Game artwork for Steam and other launcher games, with an optional SteamGridDB key.',
			'Icons are cached on disk and re-used between runs.',
			'Re-download missing icons from the Appearance tab.',
			'The Discover view can show apps as a grid or a list.',
			'Recent searches are remembered.',
			"Install commands can be copied from an app's menu."
		]
	},
	{
		version: '0.6.6',
		date: '2026-07-03',
		changes: [
			'Fixed the close prompt appearing twice when the window was closed from the tray.',
			'Long app names are cut with an ellipsis instead of pushing buttons out of the card.',
			'The Microsoft Store source reports that it needs winget when winget is missing.',
			'Fixed a stuck "Loading…" when detection of the package managers failed.',
			'Toasts no longer cover the operation cards.'
		]
	},
	{
		version: '0.6.5',
		date: '2026-07-02',
		changes: [
			"Installers from local files can be run from the Library's add menu.",
			'Fixed updates of Scoop apps whose names hold a bucket prefix.',
			'The preferred source is chosen first when an app is offered by several sources.',
			'Operation output keeps its colours off and its lines whole.',
			'Fixed the tray icon staying behind after quitting.'
		]
	},
	{
		version: '0.6.4',
		date: '2026-07-01',
		changes: [
			'Fixed a regression that hid the Updates pane\'s "Update all" button.',
			'The registry scan skips entries without a display name.',
			'Faster listing of installed Chocolatey packages.'
		]
	},
	{
		version: '0.6.3',
		date: '2026-07-01',
		changes: [
			'Fixed winget versions with build metadata being read as newer than they are.',
			'The activity log keeps at most 200 entries.',
			'Fixed a blank page after reloading on an app page.'
		]
	},
	{
		version: '0.6.2',
		date: '2026-07-01',
		changes: [
			'The update scan runs again every thirty minutes while the window is open.',
			'Fixed hidden apps reappearing after a restart.',
			'Cards show a badge for the source they install from.',
			'Fixed keyboard focus being lost after an operation card was dismissed.',
			'Scoop cleanup can be started from Settings.',
			'Clearer errors when a package manager cannot be started.'
		]
	},
	{
		version: '0.6.1',
		date: '2026-07-01',
		changes: [
			'Fixed the first-run setup showing again after every start.',
			'Winget sources can be updated from Settings.',
			'The accent colour can be any custom colour.',
			"Fixed a race where two listings could overwrite each other's results.",
			'Menus close with Escape and keep focus on their button.',
			'Fixed the changelog link in Settings.'
		]
	},
	{
		version: '0.6.0',
		date: '2026-07-01',
		changes: [
			'New first-run setup: pick the theme, the accent and the package managers in one screen.',
			'Package managers can be switched off; a switched-off manager is left out of every search.',
			'Missing package managers can be set up from the program.',
			'The activity page lists past installs, updates and removals by day.',
			'Self-update: Marl checks for new versions and installs them when you ask.',
			'Dark theme follows the system when the theme is set to System.'
		]
	},
	{
		version: '0.5.5',
		date: '2026-06-29',
		changes: [
			'Fixed Chocolatey searches that returned nothing for names with spaces.',
			'The busy indicator stays while an operation is queued.',
			'Fixed dates in the activity log shown in the wrong time zone.'
		]
	},
	{
		version: '0.5.4',
		date: '2026-06-28',
		changes: [
			"Fixed the Updates pane counting the program's own update twice.",
			'Fixed a slow start on machines with thousands of registry entries.'
		]
	},
	{
		version: '0.5.3',
		date: '2026-06-28',
		changes: [
			'Search waits for you to stop typing before asking the package managers.',
			'Fixed the Library missing apps installed for all users.',
			'App cards show the installed version next to the offered one.',
			'Fixed "Update all" stopping at the first failure.',
			'The window can be moved by dragging the title bar.'
		]
	},
	{
		version: '0.5.2',
		date: '2026-06-28',
		changes: [
			'Fixed Scoop searches failing when a bucket was half cloned.',
			'The operation queue shows how many operations wait.',
			'Fixed a missing scroll bar in long operation logs.',
			'Uninstall now works for apps installed from local files.'
		]
	},
	{
		version: '0.5.1',
		date: '2026-06-28',
		changes: [
			'Fixed installs from winget that asked for agreement on the console.',
			'The Library can be sorted by name or by source.',
			'Fixed icons being fetched again on every start.',
			'Updates of pinned Scoop apps are no longer offered.',
			'Fixed the window opening off screen after a monitor was removed.'
		]
	},
	{
		version: '0.5.0',
		date: '2026-06-28',
		changes: [
			'Chocolatey support: search, install, update and uninstall Chocolatey packages.',
			'One operation queue for the whole window: operations run one at a time.',
			'Operation cards show the live output of each operation.',
			'The tray icon shows how many updates are waiting.',
			'Close to tray instead of quitting, with a one-time prompt.',
			'Theme accents: purple, blue, green, pink, orange and teal.',
			'Installed apps are read from the registry when no manager lists them.',
			'Search results from several sources are grouped by app.'
		]
	},
	{
		version: '0.4.2',
		date: '2026-06-27',
		changes: ['Fixed a crash on start when the settings file was empty.']
	},
	{
		version: '0.4.1',
		date: '2026-06-27',
		changes: [
			'Fixed Scoop updates reported as failed although they succeeded.',
			'The curated catalog loads from the resource folder when the program is installed.',
			'Fixed text selection in operation logs.'
		]
	},
	{
		version: '0.4.0',
		date: '2026-06-27',
		changes: [
			'Scoop support: search, install, update and uninstall Scoop apps.',
			'The curated catalog groups recommended apps by category.',
			'Add any search result to your own list of apps.',
			'Hide apps you never want to see in the Discover view.',
			'The Updates pane lists every app with a newer version.',
			'Settings are kept between runs.'
		]
	},
	{
		version: '0.3.0',
		date: '2026-06-26',
		changes: [
			"App icons from the apps' homepages.",
			'The Library lists the apps installed on this machine.',
			'Uninstall apps from the Library.',
			'Light and dark themes, chosen in Settings.',
			'Fixed winget output with non-English characters.'
		]
	},
	{
		version: '0.2.0',
		date: '2026-06-25',
		changes: [
			'Search winget packages by name or id.',
			'Install and update winget packages from the window.',
			'The Microsoft Store source through winget.',
			'Command output is shown while an app installs.',
			'A curated list of recommended apps on the home page.',
			'Keyboard navigation for the search results.',
			'Fixed the window not opening when another copy was running.'
		]
	},
	{
		version: '0.1.0',
		date: '2026-06-25',
		changes: [
			'First release: a window over the package managers of this machine.',
			'Detects winget and shows whether it is available.',
			'Lists installed winget packages.',
			'Only one copy of the program runs at a time.',
			'Basic window with a title bar of its own.'
		]
	}
];

/** A version's release line: its first two dot-separated parts. */
export function releaseKey(version: string): string {
	return version.split('.').slice(0, 2).join('.');
}

/** The release lines in order of their first appearance, each keeping the list's order. */
export function groupReleases(releases: readonly ChangelogRelease[]): ReleaseGroup[] {
	const groups: ReleaseGroup[] = [];
	const byKey = new Map<string, ReleaseGroup>();
	for (const release of releases) {
		const key = releaseKey(release.version);
		let group = byKey.get(key);
		if (!group) {
			group = { key, releases: [] };
			byKey.set(key, group);
			groups.push(group);
		}
		group.releases.push(release);
	}
	return groups;
}

/** The releases under a selection: all of them for "all" or a key no group has. */
export function releasesFor(
	selection: string,
	releases: readonly ChangelogRelease[],
	groups: readonly ReleaseGroup[]
): readonly ChangelogRelease[] {
	if (selection === 'all') return releases;
	return groups.find((group) => group.key === selection)?.releases ?? releases;
}
