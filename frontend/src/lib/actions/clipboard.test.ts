import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText } from './clipboard';

describe('copyText', () => {
	afterEach(() => vi.unstubAllGlobals());

	function fakePage(copyWorks: boolean) {
		const removed = vi.fn();
		const area = { value: '', style: { cssText: '' }, setAttribute() {}, select: vi.fn(), remove: removed };
		const page = {
			createElement: vi.fn(() => area),
			body: { appendChild: vi.fn() },
			execCommand: vi.fn(() => copyWorks)
		};
		vi.stubGlobal('document', page);
		return { page, area, removed };
	}

	it('uses the clipboard interface when it works', async () => {
		const writeText = vi.fn(async () => undefined);
		vi.stubGlobal('navigator', { clipboard: { writeText } });
		const { page } = fakePage(true);
		expect(await copyText('a\nb')).toBe(true);
		expect(writeText).toHaveBeenCalledWith('a\nb');
		expect(page.execCommand).not.toHaveBeenCalled();
	});

	it.each([
		{ name: 'missing clipboard, copy works', clipboard: undefined, copyWorks: true, answer: true },
		{
			name: 'refused clipboard, copy fails',
			clipboard: { writeText: async () => Promise.reject(new Error('denied')) },
			copyWorks: false,
			answer: false
		}
	])('falls back to a hidden text area: $name', async ({ clipboard, copyWorks, answer }) => {
		vi.stubGlobal('navigator', { clipboard });
		const { area, removed } = fakePage(copyWorks);
		expect(await copyText('output')).toBe(answer);
		expect(area.value).toBe('output');
		expect(area.select).toHaveBeenCalled();
		expect(removed).toHaveBeenCalled();
	});
});
