import { describe, expect, it } from 'vitest';
import { needsAdmin, shownLine, statusText } from './operation-status';

describe('statusText', () => {
	it.each([
		{ state: 'queued', lines: [], ahead: 2, text: 'Waiting · 2 ahead' },
		{ state: 'queued', lines: [], ahead: 0, text: 'Waiting…' },
		{ state: 'running', lines: [], ahead: 0, text: 'Working…' },
		{ state: 'running', lines: ['Downloading', 'Installing', '  ', ''], ahead: 0, text: 'Installing' },
		{ state: 'running', lines: ['Found', '  10%\r  55%\r 100%', '\r   \r'], ahead: 0, text: ' 100%' },
		{ state: 'running', lines: ['Downloading'], frame: '  ███▒▒  42%', ahead: 0, text: '  ███▒▒  42%' },
		{ state: 'running', lines: ['Downloading'], frame: '   ', ahead: 0, text: 'Downloading' },
		{ state: 'done', lines: ['x'], frame: '  42%', ahead: 0, text: 'Completed successfully' },
		{ state: 'done', lines: ['x'], ahead: 0, text: 'Completed successfully' },
		{ state: 'error', lines: ['x'], ahead: 0, text: 'Something went wrong' }
	] as const)('$state with $ahead ahead and $lines.length lines', (c) => {
		const frame = 'frame' in c ? c.frame : undefined;
		expect(statusText({ state: c.state, lines: [...c.lines], frame }, c.ahead)).toBe(c.text);
	});
});

describe('shownLine', () => {
	it.each([
		['no carriage return', 'Installing', 'Installing'],
		['progress frames', '  ▒▒▒  10%\r  ███  55%\r  ████ 100%', '  ████ 100%'],
		['a frame ended by its carriage return', 'Downloading\r  1 MB / 5 MB\r', '  1 MB / 5 MB'],
		['only carriage returns', '\r\r', ''],
		['empty', '', '']
	])('%s', (_name, line, shown) => {
		expect(shownLine(line)).toBe(shown);
	});
});

describe('needsAdmin', () => {
	it.each([
		['Access is denied.', true],
		['This package requires elevation', true],
		['Please run as ADMINISTRATOR', true],
		['Installer failed with exit code: 0x80070005', true],
		['Elevated rights are required', true],
		['Network timeout', false]
	])('%s', (line, expected) => {
		expect(needsAdmin(['Starting…', line])).toBe(expected);
	});
});
