// The Library's groups of installed packages, and the Steam app id test shared with the icons.
import type { Package } from '$lib/bridge';
import { trimSpace } from './text';

export interface LibraryGroup {
	key: string;
	/** Shown in the Library rail. */
	label: string;
	/** One of the four package-manager groups. */
	managed: boolean;
}

/** In the order the Library rail lists them. */
export const libraryGroups: readonly LibraryGroup[] = [
	{ key: 'winget', label: 'winget', managed: true },
	{ key: 'scoop', label: 'Scoop', managed: true },
	{ key: 'choco', label: 'Chocolatey', managed: true },
	{ key: 'msstore', label: 'Microsoft Store', managed: true },
	{ key: 'games', label: 'Games', managed: false },
	{ key: 'ms-system', label: 'Windows components', managed: false },
	{ key: 'other', label: 'Other apps', managed: false }
];

// Without the `u` flag `\b` is the ASCII word boundary these patterns are written for.
const gameName =
	/(\\steam app\b|steam app|epic games|\bgog\b|gog galaxy|gog\.com|\bea app\b|ea desktop|origin games|ubisoft|uplay|battle\.net|blizzard|battlefield|\briot\b|riot games|riot client|valorant|league of legends|hoyoplay|genshin|honkai|zenless zone|vintage story)/i;
const gamePublisher =
	/(valve|blizzard|ubisoft|electronic arts|rockstar|bethesda|riot games|cd projekt|epic games|\bgog\b|square enix|activision|\bsega\b|capcom|bandai namco|2k games|xbox game studios|mojang|devolver|paradox interactive|larian|mihoyo|hoyoverse|cognosphere|anego studios)/i;
const gamePath =
	/(steamapps|[\\/]steam[\\/]|epic games|gog galaxy|gog games|[\\/]gog[\\/]|ubisoft|uplay|riot games|battle\.net|[\\/]ea games[\\/]|origin games|[\\/]games[\\/])/i;
const systemName =
	/(visual c\+\+|redistributable|webview2|windows sdk|windows software development kit|\.net\s+(runtime|sdk|host|desktop runtime|targeting pack)|microsoft edge update|windows app runtime)/i;

/** The key of the Library group an installed package belongs to. */
export function categorize(pkg: Package): string {
	if (pkg.source !== 'winget') return pkg.source;
	const id = pkg.id.toLowerCase();
	const registry = id.startsWith('arp\\');
	const packaged = id.startsWith('msix\\');
	if (!registry && !packaged) return 'winget';
	if (
		gameName.test(`${pkg.name} ${pkg.id}`) ||
		gamePublisher.test(pkg.publisher ?? '') ||
		gamePath.test(pkg.installLocation ?? '')
	) {
		return 'games';
	}
	if (systemName.test(pkg.name) || (packaged && id.includes('_8wekyb3d8bbwe'))) return 'ms-system';
	return 'other';
}

const steamApp = /^steam app ([0-9]+)$/i;

/** The Steam app number in an id whose last backslash-separated part reads "Steam App {digits}". */
export function steamAppId(id: string): string | null {
	const last = trimSpace(id.slice(id.lastIndexOf('\\') + 1));
	return steamApp.exec(last)?.[1] ?? null;
}
