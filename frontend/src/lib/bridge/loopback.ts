import type { Connect } from './core';
import { LOOPBACK, SHELL } from './protocol';

// EventSource's readyState values.
const OPEN = 1;
const CLOSED = 2;

/** The text a listen fails with when the page's event stream cannot be opened. */
export const STREAM_FAILED = 'The event stream could not be opened';

/** What the loopback transport needs of the page: its fetch and EventSource. */
export interface LoopbackEnvironment {
	fetch: typeof fetch;
	EventSource: typeof EventSource;
}

// The page is served by the loopback server itself, so every request is same-origin and
// carries the run's token as its cookie. Commands and the shell's own operations travel alike:
// the server's headless shell answers the operations as the window's shell would.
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

		function forget(stream: EventSource) {
			if (source !== stream) return;
			source = null;
			opened = null;
		}

		// The one event stream of the page, opened with the first listener and kept after. A
		// stream that has been open reconnects by itself when it drops; one that never opened is
		// given up at its first error, since EventSource would otherwise retry for ever and the
		// listen would never settle.
		function stream(): { source: EventSource; opened: Promise<void> } {
			if (!source || !opened) {
				const created = new env.EventSource(LOOPBACK.events);
				source = created;
				for (const event of names) attach(created, event);
				opened = new Promise<void>((resolve, reject) => {
					let open = created.readyState === OPEN;
					if (open) resolve();
					created.addEventListener('open', () => {
						open = true;
						resolve();
					});
					created.addEventListener('error', () => {
						if (open && created.readyState !== CLOSED) return;
						created.close();
						forget(created);
						reject(STREAM_FAILED);
					});
				});
				// A stream that fails after its listens settled has no one waiting on it.
				opened.catch(() => {});
			}
			return { source, opened };
		}

		async function post(name: string, args: Record<string, unknown>): Promise<unknown> {
			const response = await env.fetch(LOOPBACK.invoke + encodeURIComponent(name), {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify(args)
			});
			const text = await response.text();
			// The server answers a failure as the back-end's text, which is the rejection value.
			if (!response.ok) throw text;
			return JSON.parse(text);
		}

		return {
			kind: 'loopback',
			invoke: post,
			shell: post,
			// The stream carries every event; the server's shell is told which ones the page
			// follows, as the window's shell is, since closing depends on it.
			listen: async (event) => {
				const current = stream();
				if (!names.has(event)) {
					names.add(event);
					attach(current.source, event);
				}
				await current.opened;
				await post(SHELL.eventListen, { event });
			},
			unlisten: async (event) => {
				await post(SHELL.eventUnlisten, { event });
			}
		};
	};
}
