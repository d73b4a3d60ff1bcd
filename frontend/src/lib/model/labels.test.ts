import { describe, expect, it } from 'vitest';
import type { Source } from '$lib/bridge';
import { installWithLabel } from './labels';

describe('install menu labels', () => {
	it('names each source, and the local source as a file', () => {
		expect(['winget', 'scoop', 'choco', 'msstore', 'local'].map((s) => installWithLabel(s as Source))).toEqual([
			'Install with winget',
			'Install with Scoop',
			'Install with Chocolatey',
			'Install with Microsoft Store',
			'Install from file…'
		]);
	});
});
