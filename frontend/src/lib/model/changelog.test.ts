import { describe, expect, it } from 'vitest';
import { changelog, groupReleases, releasesFor } from './changelog';

const EXPECTED: [string, string, number][] = [
	['0.9.1', '2026-07-18', 7],
	['0.9.0', '2026-07-14', 6],
	['0.8.1', '2026-07-13', 4],
	['0.8.0', '2026-07-12', 7],
	['0.7.1', '2026-07-04', 7],
	['0.7.0', '2026-07-03', 6],
	['0.6.6', '2026-07-03', 5],
	['0.6.5', '2026-07-02', 5],
	['0.6.4', '2026-07-01', 3],
	['0.6.3', '2026-07-01', 3],
	['0.6.2', '2026-07-01', 6],
	['0.6.1', '2026-07-01', 6],
	['0.6.0', '2026-07-01', 6],
	['0.5.5', '2026-06-29', 3],
	['0.5.4', '2026-06-28', 2],
	['0.5.3', '2026-06-28', 5],
	['0.5.2', '2026-06-28', 4],
	['0.5.1', '2026-06-28', 5],
	['0.5.0', '2026-06-28', 8],
	['0.4.2', '2026-06-27', 1],
	['0.4.1', '2026-06-27', 3],
	['0.4.0', '2026-06-27', 6],
	['0.3.0', '2026-06-26', 5],
	['0.2.0', '2026-06-25', 7],
	['0.1.0', '2026-06-25', 5]
];

describe('changelog data', () => {
	it('holds the releases in order with their dates and change counts', () => {
		expect(changelog.map((r) => [r.version, r.date, r.changes.length])).toEqual(EXPECTED);
		expect(changelog.reduce((n, r) => n + r.changes.length, 0)).toBe(125);
	});

	it('keeps its invariants: the running version first, unique versions, distinct plain changes', () => {
		expect(changelog[0].version).toBe('0.9.1');
		expect(new Set(changelog.map((r) => r.version)).size).toBe(changelog.length);
		let total = 0;
		for (const release of changelog) {
			expect(release.version).toMatch(/^\d+\.\d+\.\d+$/);
			expect(release.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
			expect(new Set(release.changes).size, release.version).toBe(release.changes.length);
			for (const change of release.changes) {
				expect(change.length, change).toBeGreaterThanOrEqual(28);
				expect(change.length, change).toBeLessThanOrEqual(162);
				expect(change).not.toMatch(/[<>]/);
				total += change.length;
			}
		}
		expect(total).toBeGreaterThan(4_000);
	});
});

describe('groupReleases', () => {
	const groups = groupReleases(changelog);

	it('groups by release line in first-appearance order, newest first', () => {
		expect(groups.map((g) => [g.key, g.releases.length])).toEqual([
			['0.9', 2],
			['0.8', 2],
			['0.7', 2],
			['0.6', 7],
			['0.5', 6],
			['0.4', 3],
			['0.3', 1],
			['0.2', 1],
			['0.1', 1]
		]);
		expect(groups.find((g) => g.key === '0.6')!.releases.map((r) => r.version)).toEqual([
			'0.6.6',
			'0.6.5',
			'0.6.4',
			'0.6.3',
			'0.6.2',
			'0.6.1',
			'0.6.0'
		]);
	});

	it('keeps a line together in its first place even when the list interleaves, and sorts by key text', () => {
		const r = (version: string) => ({ version, date: '2026-01-01', changes: [] });
		const mixed = groupReleases([r('1.10.0'), r('1.2.0'), r('1.10.1'), r('10.1.0')]);
		expect(mixed.map((g) => [g.key, g.releases.map((x) => x.version)])).toEqual([
			['1.10', ['1.10.0', '1.10.1']],
			['1.2', ['1.2.0']],
			['10.1', ['10.1.0']]
		]);
	});

	it('shows all releases for "all" and for an unknown key, else the group', () => {
		expect(releasesFor('all', changelog, groups)).toHaveLength(25);
		expect(releasesFor('9.9', changelog, groups)).toHaveLength(25);
		expect(releasesFor('0.4', changelog, groups).map((r) => r.version)).toEqual(['0.4.2', '0.4.1', '0.4.0']);
	});
});
