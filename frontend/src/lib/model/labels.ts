// The texts of the action kinds and the sources, as buttons and menus show them.
import type { ActionKind, Source } from '$lib/bridge';

export const actionLabels: Record<ActionKind, string> = {
	install: 'Install',
	update: 'Update',
	uninstall: 'Uninstall'
};

export const sourceLabels: Record<Exclude<Source, 'local'>, string> = {
	winget: 'winget',
	scoop: 'Scoop',
	choco: 'Chocolatey',
	msstore: 'Microsoft Store'
};

/** An install menu item's text for a variant of that source. */
export function installWithLabel(source: Source): string {
	return source === 'local' ? 'Install from file…' : `Install with ${sourceLabels[source]}`;
}
