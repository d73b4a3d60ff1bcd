// The update count's way to the tray, and the notice of a rise in it.
import { notify, setUpdateCount } from '$lib/bridge';
import { settings } from '$lib/stores/settings.svelte';

class Tray {
	#shownCount = 0;

	/** Every value of the update count goes to the tray; a rise notifies when the user asked for it. */
	showUpdateCount(count: number) {
		setUpdateCount(count).catch(() => undefined);
		if (settings.notifyUpdates && count > this.#shownCount) {
			notify('Updates available', `${count} update${count === 1 ? '' : 's'} ready to install in Marl.`).catch(
				() => undefined
			);
		}
		this.#shownCount = count;
	}
}

export const tray = new Tray();
