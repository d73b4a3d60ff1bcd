import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeStorage } from '$lib/testing/fake-storage';
import { Persisted } from './browser-storage';

let storage: FakeStorage;
const numbers = (stored: unknown) => (Array.isArray(stored) ? stored.filter((n) => typeof n === 'number') : []);

beforeEach(() => {
	storage = new FakeStorage();
	vi.stubGlobal('localStorage', storage);
});

afterEach(() => vi.unstubAllGlobals());

describe('a persisted value', () => {
	it.each([
		['nothing', undefined, []],
		['an empty text', '', []],
		['text that is not JSON', '[1,', []],
		['another shape', '{"a":1}', []],
		['a damaged entry', '[1,"x",2]', [1, 2]]
	])('reads %s through its parser', (_name, stored, value) => {
		if (stored !== undefined) storage.items.set('k', stored);
		expect(new Persisted('k', numbers).read()).toEqual(value);
	});

	it('writes JSON, or the plain text when asked', () => {
		new Persisted('k', numbers).write([1, 2]);
		new Persisted('t', (stored) => String(stored ?? ''), { asText: true }).write('a "b"');
		expect(storage.items.get('k')).toBe('[1,2]');
		expect(storage.items.get('t')).toBe('a "b"');
		expect(new Persisted('t', (stored) => stored, { asText: true }).read()).toBe('a "b"');
	});

	it('hands a refused write to its caller instead of throwing', () => {
		storage.refuseWrites = true;
		const refused = vi.fn();
		expect(() => new Persisted('k', numbers).write([1])).not.toThrow();
		new Persisted('k', numbers, { onRefused: refused }).write([1]);
		expect(refused).toHaveBeenCalledExactlyOnceWith(new Error('QuotaExceededError'));
	});

	it('reads the default where the page has no storage it may use', () => {
		vi.stubGlobal('localStorage', {
			getItem: () => {
				throw new Error('SecurityError');
			}
		});
		expect(new Persisted('k', numbers).read()).toEqual([]);
	});
});
