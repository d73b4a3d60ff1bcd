import type { Connect } from './core';
import { LOOPBACK, SHELL } from './protocol';

// EventSource's readyState values.
const OPEN = 1;
const CLOSED = 2;

/** What the loopback transport needs of the page: its fetch and EventSource. */
export interface LoopbackEnvironment {
	fetch: typeof fetch;
	EventSource: typeof EventSource;
	/** The running version, answered for the shell's version operation. */
	version: string;
}

// The page is served by the loopback server itself, so every request is same-origin and
// carries the run's token as its cookie.
export function loopbackTransport(env: LoopbackEnvironment): Connect {
	return (deliver) => {
		let source: EventSource | null = null;
		let opened: Promise<void> | null = null;
		const names = new Set<string>();

		function attach(to: EventSource, event: string) {
			to.addEventListener(event, (message) => {
				deliver(event, JSON.parse((message as MessageEvent<string>).data));
			});
		}

		// The one event stream of the page, opened with the first listener and kept after.
		function stream(): { source: EventSource; opened: Promise<void> } {
			if (!source || !opened) {
				const created = new env.EventSource(LOOPBACK.events);
				source = created;
				for (const event of names) attach(created, event);
				opened = new Promise<void>((resolve, reject) => {
					if (created.readyState === OPEN) return resolve();
					created.addEventListener('open', () => resolve());
					created.addEventListener('error', () => {
						// A refused stream is closed for good; a dropped one reconnects by itself.
						if (created.readyState !== CLOSED) return;
						if (source === created) {
							source = null;
							opened = null;
						}
						reject(new Error('The event stream could not be opened'));
					});
				});
			}
			return { source, opened };
		}

		async function readJson(response: Response): Promise<unknown> {
			const text = await response.text();
			if (!response.ok) throw new Error(text);
			return JSON.parse(text);
		}

		return {
			kind: 'loopback',
			invoke: async (name, args) => {
				const response = await env.fetch(LOOPBACK.invoke + encodeURIComponent(name), {
					method: 'POST',
					headers: { 'Content-Type': 'application/json' },
					body: JSON.stringify(args)
				});
				return readJson(response);
			},
			// Without a window the shell's operations succeed and do nothing; the few that answer
			// something answer from the server's record or the build.
			shell: async (operation) => {
				switch (operation) {
					case SHELL.windowIsMaximized: {
						const state = (await readJson(await env.fetch(LOOPBACK.state))) as {
							window?: { maximized?: boolean };
						};
						return state.window?.maximized === true;
					}
					case SHELL.appVersion:
						return env.version;
					default:
						return null;
				}
			},
			listen: async (event) => {
				const current = stream();
				if (!names.has(event)) {
					names.add(event);
					attach(current.source, event);
				}
				await current.opened;
			},
			unlisten: async () => {}
		};
	};
}
