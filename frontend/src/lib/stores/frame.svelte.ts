// The frame's own state and rules: its two dialogs, what the browse page at "/" shows next, what
// closing the window means, the update count's way to the tray, the global shortcuts and the theme.
import { goto } from '$app/navigation';
import {
	dropLoopbackTokenFromAddress,
	notify,
	onWindowCloseRequested,
	setUpdateCount,
	windowDestroy,
	windowHide,
	type CloseRequest
} from '$lib/bridge';
import { topModal } from '$lib/stores/modals.svelte';
import { askConfirm, queueStatus } from '$lib/stores/queue.svelte';
import { mix, textOn } from '$lib/model/contrast';
import { isTextField } from '$lib/ui/text-field';
import { setAskCloseToTray, setCloseToTray, settings, type UiSettings } from '$lib/stores/settings.svelte';

export type BrowseView = 'discover' | 'library';

export const closePromptOpen = $state({ current: false });
export const shortcutsOpen = $state({ current: false });
/** Which view the browse page at "/" shows. */
export const browseView = $state<{ current: BrowseView }>({ current: 'discover' });
/** The tag Discover selects when it next opens. */
export const pendingTag = $state<{ current: string | null }>({ current: null });

export function toggleShortcuts() {
	shortcutsOpen.current = !shortcutsOpen.current;
}

export function filterByTag(tag: string) {
	pendingTag.current = tag;
	void goto('/');
}

const ignore = (step: Promise<unknown>) => void step.catch(() => undefined);

/** Before the window goes while work runs or waits, the user says whether to quit anyway. */
export async function confirmQuit(): Promise<boolean> {
	const pending = queueStatus.pending;
	if (pending === 0) return true;
	return askConfirm({
		title: `${pending} ${pending === 1 ? 'operation is' : 'operations are'} still running. Quit anyway?`,
		confirmLabel: 'Quit Marl',
		danger: true
	});
}

/** The close-requested rule: hide to the tray, ask, or quit. */
export function handleCloseRequest(request: CloseRequest) {
	if (settings.closeToTray) {
		request.preventDefault();
		ignore(windowHide());
	} else if (settings.askCloseToTray) {
		request.preventDefault();
		closePromptOpen.current = true;
	} else if (queueStatus.pending > 0) {
		request.preventDefault();
		void confirmQuit().then((quit) => {
			if (quit) ignore(windowDestroy());
		});
	}
}

let closeHandlerInstalled = false;

/** Installs the close handler once per page life. */
export function installCloseHandler() {
	if (closeHandlerInstalled) return;
	closeHandlerInstalled = true;
	onWindowCloseRequested(handleCloseRequest).catch((error) => {
		console.warn('tray close handler init failed', error);
	});
}

/**
 * Takes the loopback token out of the address bar once the router has settled on the first page
 * (the router puts the entry fragment back during its first navigation). The bridge keeps it.
 */
export function hideEntryToken() {
	dropLoopbackTokenFromAddress();
}

/** The close prompt's "Minimize to tray". */
export function minimizeToTray(dontAskAgain: boolean) {
	setCloseToTray(true);
	if (dontAskAgain) setAskCloseToTray(false);
	closePromptOpen.current = false;
	ignore(windowHide());
}

/** The close prompt's "Quit Marl"; a refusal to quit over running work changes nothing. */
export async function quitFromPrompt(dontAskAgain: boolean) {
	closePromptOpen.current = false;
	if (!(await confirmQuit())) return;
	if (dontAskAgain) setAskCloseToTray(false);
	ignore(windowDestroy());
}

let previousCount = 0;

/** Every value of the update count goes to the tray; a rise notifies when the user asked for it. */
export function followUpdateCount(count: number) {
	ignore(setUpdateCount(count));
	if (settings.notifyUpdates && count > previousCount) {
		ignore(notify('Updates available', `${count} update${count === 1 ? '' : 's'} ready to install in Marl.`));
	}
	previousCount = count;
}

const currentPath = () => (typeof location === 'undefined' ? '' : location.pathname);

/** Shows a view of the browse page; away from it, only once the page has opened (a page may refuse to be left). */
async function openBrowseView(view: BrowseView, navigate: (path: string) => unknown, path: () => string) {
	if (path() === '/') {
		browseView.current = view;
		return;
	}
	await navigate('/');
	if (path() === '/') browseView.current = view;
}

/** The frame's own shortcuts; the others belong to the pages and dialogs. */
export function handleShortcutKey(
	event: KeyboardEvent,
	navigate: (path: string) => unknown = goto,
	path: () => string = currentPath
) {
	if (event.key === '?' && !event.ctrlKey && !event.metaKey && !event.altKey && !isTextField(event.target)) {
		// The help opens on top of the page only: under another dialog it would take the focus.
		const top = topModal();
		if (top !== null && top !== 'shortcuts') return;
		event.preventDefault();
		toggleShortcuts();
		return;
	}
	if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
	if (event.key === '1' || event.key === '2') {
		event.preventDefault();
		openBrowseView(event.key === '1' ? 'discover' : 'library', navigate, path).catch(() => undefined);
	} else if (event.key === '3') {
		event.preventDefault();
		void navigate('/settings');
	}
}

// The root element's inline colours of a custom accent: its hover colour is the theme's mix, and
// the text on each is chosen for it.
const CUSTOM_PROPERTIES = ['--accent', '--accent-hover', '--accent-contrast', '--accent-hover-contrast'] as const;
type CustomProperty = (typeof CUSTOM_PROPERTIES)[number];

function customAccentProperties(colour: string, theme: 'light' | 'dark'): Partial<Record<CustomProperty, string>> {
	const hover = theme === 'dark' ? mix(colour, '#ffffff', 0.84) : mix(colour, '#000000', 0.82);
	const text = textOn(colour);
	const hoverText = hover === null ? null : textOn(hover);
	if (hover === null || text === null || hoverText === null) return { '--accent': colour };
	return { '--accent': colour, '--accent-hover': hover, '--accent-contrast': text, '--accent-hover-contrast': hoverText };
}

/** The root element's theme attributes for the settings and the system's preference. */
export function themeAttributes(
	choice: Pick<UiSettings, 'themeMode' | 'accent' | 'customAccent'>,
	systemDark: boolean
): {
	theme: 'light' | 'dark';
	accent: string;
	customProperties: Partial<Record<CustomProperty, string>>;
} {
	const theme = choice.themeMode === 'system' ? (systemDark ? 'dark' : 'light') : choice.themeMode;
	const accent = choice.accent || 'purple';
	const custom = accent === 'custom' && choice.customAccent !== '';
	return {
		theme,
		accent,
		customProperties: custom ? customAccentProperties(choice.customAccent, theme) : {}
	};
}

export function applyTheme(root: HTMLElement, attributes: ReturnType<typeof themeAttributes>) {
	root.dataset.theme = attributes.theme;
	root.dataset.accent = attributes.accent;
	for (const property of CUSTOM_PROPERTIES) {
		const value = attributes.customProperties[property];
		if (value) root.style.setProperty(property, value);
		else root.style.removeProperty(property);
	}
}
