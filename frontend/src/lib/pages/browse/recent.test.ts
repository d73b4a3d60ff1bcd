import { describe, expect, it } from 'vitest';
import { recentOf, withRecent } from './recent';

describe('recent searches', () => {
	it('puts the newest first, drops repeats ignoring case, keeps six', () => {
		expect(withRecent(['git', 'vlc'], 'Git')).toEqual(['Git', 'vlc']);
		expect(withRecent(['f', 'e', 'd', 'c', 'b', 'a'], 'g')).toEqual(['g', 'f', 'e', 'd', 'c', 'b']);
	});

	it.each([
		['missing', undefined, []],
		['not a list', { a: 1 }, []],
		['a list with other entries', ['git', 1, null], ['git']],
		['too long', ['1', '2', '3', '4', '5', '6', '7'], ['1', '2', '3', '4', '5', '6']],
		['a list', ['git'], ['git']],
		['list with repeats', ['git', 'vlc', 'Git', 'git', 'VLC'], ['git', 'vlc']],
		['long list with repeats', ['1', '1', '2', '3', '4', '5', '6', '7'], ['1', '2', '3', '4', '5', '6']]
	])('reads a %s value', (_, value, list) => {
		expect(recentOf(value)).toEqual(list);
	});
});
