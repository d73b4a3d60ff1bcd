import { describe, expect, it } from 'vitest';
import { arrowTarget, columnCount } from '$lib/ui/arrows';
import { batchUninstallQuestion, runBatch } from './batch';
import { Latest } from './latest';
import { tagPopoverPlace } from '$lib/ui/popover';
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

describe('arrow keys over result cards', () => {
	it('counts the columns of the first row', () => {
		expect(columnCount([10, 10, 10, 200, 200])).toBe(3);
		expect(columnCount([10, 10])).toBe(2);
		expect(columnCount([])).toBe(1);
	});

	it.each([
		['ArrowDown', 1, 4],
		['ArrowUp', 4, 1],
		['ArrowRight', 6, null],
		['ArrowLeft', 0, null],
		['ArrowDown', 5, 6],
		['ArrowUp', 1, 0],
		['ArrowRight', 2, 3],
		['Enter', 2, null]
	])('%s from %d in three columns of seven goes to %s', (key, from, to) => {
		expect(arrowTarget(key, from, 7, 3)).toBe(to);
	});
});

describe('newest answer only', () => {
	it('applies an answer only when no later request was started', () => {
		const latest = new Latest();
		const first = latest.next();
		const second = latest.next();
		expect(latest.isCurrent(first)).toBe(false);
		expect(latest.isCurrent(second)).toBe(true);
	});
});

describe('tag pop-over place', () => {
	it.each([
		[{ left: 100, bottom: 40 }, 1200, { width: 330, left: 100, top: 47 }],
		[{ left: 1000, bottom: 40 }, 1200, { width: 330, left: 858, top: 47 }],
		[{ left: 2, bottom: 40 }, 300, { width: 252, left: 12, top: 47 }]
	])('opens under %j in a window %d wide', (trigger, width, place) => {
		expect(tagPopoverPlace(trigger, width)).toEqual(place);
	});
});

describe('batches', () => {
	it('runs in selection order, reports progress, counts what ended well, and always clears progress', async () => {
		const seen: (string | null)[] = [];
		const ok = await runBatch(
			[
				{ name: 'A', variants: [] },
				{ name: 'B', variants: [] },
				{ name: 'C', variants: [] }
			],
			async (item) => item.name !== 'B',
			(state) => seen.push(state && `${state.current}/${state.total} ${state.name}`)
		);
		expect(ok).toBe(2);
		expect(seen).toEqual(['1/3 A', '2/3 B', '3/3 C', null]);
	});

	it('asks once before a batch uninstall, naming every app, in danger style', () => {
		expect(batchUninstallQuestion(['fd', 'jq'])).toEqual({
			title: 'Uninstall 2 apps?',
			message: 'fd\njq',
			confirmLabel: 'Uninstall',
			danger: true
		});
	});
});
