import { describe, expect, it } from 'vitest';
import { routePackage } from '$lib/pages/app/app-page';
import { routablePath } from './percent';

// The router decodes a path with decodeURI around each "%25", then each parameter with
// decodeURIComponent; either throws on a sequence that does not decode.
function routerId(path: string): string {
	const decoded = path.split('%25').map(decodeURI).join('%25');
	return decodeURIComponent(decoded.split('/')[3]);
}

describe('percent sequences in the address', () => {
	it.each([
		['a cut-off UTF-8 sequence', '/app/winget/%E0%A4%A', '%E0%A4%A'],
		['a lone "%" at the end', '/app/choco/bad%', 'bad%'],
		['a bad sequence beside a good one', '/app/scoop/%ZZ%20x', '%ZZ%20x'],
		['a byte that starts no UTF-8 character', '/app/winget/%FF', '%FF'],
		['an encoded slash', '/app/scoop/extras%2Ffoo', 'extras/foo'],
		['an encoded "%" before hex digits', '/app/winget/a%2541', 'a%41'],
		['plain text', '/app/winget/Git.Git', 'Git.Git']
	])('routes %s to the id the page reads', (_, path, id) => {
		expect(routePackage(path)?.id).toBe(id);
		expect(routerId(routablePath(path))).toBe(id);
	});

	it('leaves a path that decodes as it is', () => {
		for (const path of ['/', '/settings', '/app/scoop/extras%2Ffoo', '/app/winget/a%2541%20b']) {
			expect(routablePath(path)).toBe(path);
		}
	});
});
