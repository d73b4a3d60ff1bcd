import { makePackage } from '$lib/testing/records';
import { describe, expect, it } from 'vitest';
import type { Package } from '$lib/bridge';
import { categorize, libraryGroups, steamAppId } from './groups';

const pkg = (fields: Partial<Package> & Pick<Package, 'id' | 'name'>): Package => makePackage(fields);

describe('categorize', () => {
	// Names, publishers and folders as the registry scan reports them on real machines.
	const cases: [string, Partial<Package> & Pick<Package, 'id' | 'name'>, string][] = [
		['a Scoop package keeps its source', { source: 'scoop', id: 'extras/vlc', name: 'VLC' }, 'scoop'],
		['a Chocolatey package', { source: 'choco', id: 'steam', name: 'Steam' }, 'choco'],
		['a Store package', { source: 'msstore', id: '9NBLGGH4NNS1', name: 'App Installer' }, 'msstore'],
		['a local package has its source name', { source: 'local', id: 'C:\\setup.exe', name: 'Setup' }, 'local'],
		['a winget id is winget, even a game-like one', { id: 'Example.SteamGame', name: 'Steam Game' }, 'winget'],
		['a winget id from Valve is still winget', { id: 'Valve.Steam', name: 'Steam', publisher: 'Valve' }, 'winget'],
		['Steam app id in the registry', { id: 'ARP\\Machine\\X64\\Steam App 570', name: 'Dota 2' }, 'games'],
		['Steam app in the name', { id: 'ARP\\Machine\\X86\\{A1}', name: 'Steam App 1234' }, 'games'],
		['Epic Games launcher', { id: 'ARP\\Machine\\X86\\{B2}', name: 'Epic Games Launcher' }, 'games'],
		['GOG as a word', { id: 'ARP\\User\\X64\\1207658924_is1', name: 'The Witcher (GOG)' }, 'games'],
		['GOG Galaxy', { id: 'ARP\\Machine\\X86\\{C3}', name: 'GOG GALAXY' }, 'games'],
		['EA app', { id: 'ARP\\Machine\\X64\\{D4}', name: 'EA app' }, 'games'],
		['Ubisoft Connect', { id: 'ARP\\Machine\\X86\\Uplay', name: 'Ubisoft Connect' }, 'games'],
		['Battle.net', { id: 'ARP\\Machine\\X86\\Battle.net', name: 'Battle.net' }, 'games'],
		['Riot as a word', { id: 'ARP\\User\\X64\\Riot Game valorant.live', name: 'VALORANT' }, 'games'],
		['HoYoPlay', { id: 'ARP\\Machine\\X64\\HYP_1_0_global', name: 'HoYoPlay' }, 'games'],
		['Vintage Story', { id: 'ARP\\User\\X64\\Vintage Story_is1', name: 'Vintage Story 1.19.8' }, 'games'],
		[
			'a game publisher',
			{ id: 'ARP\\Machine\\X64\\{E5}', name: 'Baldur\u2019s Gate 3', publisher: 'Larian Studios' },
			'games'
		],
		['SEGA only as a word', { id: 'ARP\\Machine\\X64\\{F6}', name: 'Tool', publisher: 'Segasoft Ltd' }, 'other'],
		[
			'a Steam library folder',
			{
				id: 'ARP\\Machine\\X64\\{F7}',
				name: 'Some Game',
				installLocation: 'D:\\SteamLibrary\\steamapps\\common\\Some Game'
			},
			'games'
		],
		[
			'a games folder',
			{ id: 'ARP\\Machine\\X64\\{F8}', name: 'Puzzle', installLocation: 'C:\\Games\\Puzzle' },
			'games'
		],
		[
			'a Visual C++ runtime',
			{
				id: 'ARP\\Machine\\X64\\{0D3E9E15}',
				name: 'Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.38.33135'
			},
			'ms-system'
		],
		[
			'a redistributable',
			{ id: 'ARP\\Machine\\X64\\{R1}', name: 'Example Runtime Redistributable (x64)' },
			'ms-system'
		],
		[
			'WebView2',
			{ id: 'ARP\\Machine\\X86\\Microsoft EdgeWebView', name: 'Microsoft Edge WebView2 Runtime' },
			'ms-system'
		],
		['a .NET runtime', { id: 'ARP\\Machine\\X64\\{N1}', name: 'Microsoft .NET Runtime - 8.0.1 (x64)' }, 'ms-system'],
		[
			'a .NET desktop runtime',
			{ id: 'ARP\\Machine\\X64\\{N2}', name: 'Microsoft Windows Desktop Runtime - 8.0.1 (x64)' },
			'other'
		],
		['.NET Desktop Runtime', { id: 'ARP\\Machine\\X64\\{N3}', name: 'Microsoft .NET  Desktop Runtime 6' }, 'ms-system'],
		[
			'a Windows SDK',
			{ id: 'ARP\\Machine\\X86\\{S1}', name: 'Windows Software Development Kit - Windows 10.0.22621.2428' },
			'ms-system'
		],
		[
			'Windows App Runtime',
			{
				id: 'MSIX\\Microsoft.WindowsAppRuntime.1.4_4000.1049.117.0_x64__8wekyb3d8bbwe',
				name: 'Microsoft.WindowsAppRuntime.1.4'
			},
			'ms-system'
		],
		[
			'a Microsoft packaged app',
			{ id: 'MSIX\\Microsoft.WindowsCalculator_11.2311.0.0_x64__8wekyb3d8bbwe', name: 'Windows Calculator' },
			'ms-system'
		],
		[
			'another maker\u2019s packaged app',
			{ id: 'MSIX\\SpotifyAB.SpotifyMusic_1.227.911.0_x64__zpdnekdrzrea0', name: 'Spotify Music' },
			'other'
		],
		[
			'a packaged game beats the Microsoft suffix',
			{
				id: 'MSIX\\Microsoft.MinecraftUWP_1.20.5101.0_x64__8wekyb3d8bbwe',
				name: 'Minecraft',
				publisher: 'Mojang Studios'
			},
			'games'
		],
		['an ordinary program', { id: 'ARP\\Machine\\X64\\7-Zip', name: '7-Zip 23.01 (x64)' }, 'other'],
		[
			'letter case of the prefix is ignored',
			{ id: 'arp\\machine\\x64\\Notepad++', name: 'Notepad++ (64-bit x64)' },
			'other'
		]
	];
	it.each(cases)('%s', (_, fields, group) => {
		expect(categorize(pkg(fields))).toBe(group);
	});

	it('lists seven groups in rail order', () => {
		expect(libraryGroups.map((g) => g.key)).toEqual([
			'winget',
			'scoop',
			'choco',
			'msstore',
			'games',
			'ms-system',
			'other'
		]);
	});
});

describe('steamAppId', () => {
	const cases: [string, string | null][] = [
		['ARP\\Machine\\X64\\Steam App 570', '570'],
		['ARP\\Machine\\X64\\steam app 1172470', '1172470'],
		['Steam App 42', '42'],
		['ARP\\Machine\\X64\\ Steam App 570 ', '570'],
		['ARP\\Machine\\X64\\Steam  App 570', null],
		['ARP\\Machine\\X64\\Steam App', null],
		['ARP\\Machine\\X64\\Steam App 57a', null],
		['ARP\\Machine\\X64\\Steam App \u0665\u0667', null],
		['Steam App 570\\other', null],
		['Valve.Steam', null]
	];
	it.each(cases)('%j gives %j', (id, expected) => {
		expect(steamAppId(id)).toBe(expected);
	});
});
