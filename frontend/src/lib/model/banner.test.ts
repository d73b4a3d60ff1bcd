import { describe, expect, it } from 'vitest';
import type { ManagerStatus } from '$lib/bridge';
import { attentionList, setupBannerText } from './banner';

const MODULE = 'Optional: install the WinGet PowerShell module for faster results';
const status = (
	source: ManagerStatus['source'],
	available: boolean,
	needsSetup = false,
	detail: string | null = null
) => ({ source, available, needsSetup, detail }) as ManagerStatus;

describe('setupBannerText', () => {
	it.each([
		{ name: 'all well', statuses: [status('winget', true), status('scoop', true)], enabled: {}, text: null },
		{
			name: 'one missing',
			statuses: [status('scoop', false, false, 'Scoop is not installed')],
			enabled: {},
			text: 'Scoop needs setup before you can search or install from it.'
		},
		{
			name: 'two missing, one switched off',
			statuses: [status('scoop', false), status('choco', false), status('msstore', false)],
			enabled: { msstore: false },
			text: 'Scoop, Chocolatey need setup before you can search or install from them.'
		},
		{
			name: 'winget working without its module',
			statuses: [status('winget', true, true, MODULE), status('scoop', true)],
			enabled: {},
			text: MODULE
		},
		{
			name: 'a missing manager and winget without its module',
			statuses: [status('winget', true, true, MODULE), status('choco', false)],
			enabled: {},
			text: `Chocolatey needs setup before you can search or install from it. ${MODULE}`
		},
		{
			name: 'winget without its module, switched off',
			statuses: [status('winget', true, true, MODULE)],
			enabled: { winget: false },
			text: null
		}
	])('$name', ({ statuses, enabled, text }) => {
		expect(setupBannerText(statuses, enabled)).toBe(text);
	});
});

describe('attentionList', () => {
	it.each([
		{ name: 'all well', statuses: [status('winget', true), status('scoop', true)], enabled: {}, sources: [] },
		{
			name: 'winget lacking only its optional module',
			statuses: [status('winget', true, true, MODULE), status('scoop', true)],
			enabled: {},
			sources: []
		},
		{
			name: 'missing managers, in their order, without the switched-off one',
			statuses: [status('winget', true, true, MODULE), status('scoop', false), status('choco', false)],
			enabled: { scoop: false },
			sources: ['choco']
		},
		{
			name: 'missing managers, switched on or never set',
			statuses: [status('scoop', false), status('msstore', false)],
			enabled: { scoop: true },
			sources: ['scoop', 'msstore']
		}
	])('$name', ({ statuses, enabled, sources }) => {
		expect(attentionList(statuses, enabled).map((s) => s.source)).toEqual(sources);
	});
});
