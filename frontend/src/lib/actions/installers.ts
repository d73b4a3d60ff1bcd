// The installer file the user picks in the shell's file dialog, for a catalog entry of the local source.
import { pickInstaller } from '$lib/bridge';

/** The picked file's path, or null when the dialog was cancelled. */
export function pickInstallerFile(): Promise<string | null> {
	return pickInstaller();
}
