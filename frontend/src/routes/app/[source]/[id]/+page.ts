import { error } from '@sveltejs/kit';
import { routePackage } from '$lib/pages/app/app-page';
import type { PageLoad } from './$types';

// A source outside the five names is no page at all.
export const load: PageLoad = ({ url }) => {
	if (!routePackage(url.pathname)) error(404, 'Not found');
};
