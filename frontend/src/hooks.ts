import type { Reroute } from '@sveltejs/kit';
import { routablePath } from '$lib/model/percent';

// A hand-made address with a broken percent sequence reaches its route instead of throwing.
export const reroute: Reroute = ({ url }) => routablePath(url.pathname);
