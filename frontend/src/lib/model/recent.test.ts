import { describe, expect, it } from 'vitest';
import { readRecent, withRecent, writeRecent } from './recent';

describe('recent searches', () => {
	it('puts the newest first, drops repeats ignoring case, keeps six', () => {
		expect(withRecent(['git', 'vlc'], 'Git')).toEqual(['Git', 'vlc']);
		expect(withRecent(['f', 'e', 'd', 'c', 'b', 'a'], 'g')).toEqual(['g', 'f', 'e', 'd', 'c', 'b']);
	});

	const store = (value: string | null) => {
		const data = new Map<string, string>();
		if (value !== null) data.set('marl-recent-searches', value);
		return {
			getItem: (k: string) => data.get(k) ?? null,
			setItem: (k: string, v: string) => void data.set(k, v),
			data
		};
	};

	it.each([
		['missing', null, []],
		['not JSON', '{', []],
		['not a list', '{"a":1}', []],
		['too long', JSON.stringify(['1', '2', '3', '4', '5', '6', '7']), ['1', '2', '3', '4', '5', '6']],
		['a list', '["git"]', ['git']],
		['list with repeats', JSON.stringify(['git', 'vlc', 'Git', 'git', 'VLC']), ['git', 'vlc']],
		['long list with repeats', JSON.stringify(['1', '1', '2', '3', '4', '5', '6', '7']), ['1', '2', '3', '4', '5', '6']]
	])('reads a %s value', (_, value, list) => {
		expect(readRecent(store(value))).toEqual(list);
	});

	it('writes the list as JSON and ignores a refused write', () => {
		const storage = store(null);
		writeRecent(storage, ['a', 'b']);
		expect(storage.data.get('marl-recent-searches')).toBe('["a","b"]');
		expect(() =>
			writeRecent(
				{
					setItem: () => {
						throw new Error('full');
					}
				},
				['a']
			)
		).not.toThrow();
	});
});
