import type { Connect } from './core';
import { LOOPBACK, SHELL } from './protocol';

/** The text a listen fails with when the page's event stream cannot be opened. */
export const STREAM_FAILED = 'The event stream could not be opened';

/** The header every request to the server carries the run's token in. */
export const TOKEN_HEADER = 'X-Marl-Token';

/** How long a dropped event stream waits before it is opened again. */
export const RECONNECT_DELAY_MS = 1000;

/** What the loopback transport needs of the page: its fetch, the run's token and a timer. */
export interface LoopbackEnvironment {
	fetch: typeof fetch;
	token: string | null;
	setTimeout?: (run: () => void, ms: number) => unknown;
}

// The event stream's blocks ("event: NAME", "data: ...", a blank line) as they arrive. Comment
// lines (the server's keep-alives) and blocks without data carry nothing.
function eventParser(each: (event: string, data: string) => void) {
	let buffer = '';
	return (text: string) => {
		buffer += text.replace(/\r/g, '');
		let end: number;
		while ((end = buffer.indexOf('\n\n')) >= 0) {
			const block = buffer.slice(0, end);
			buffer = buffer.slice(end + 2);
			let event = 'message';
			const data: string[] = [];
			for (const line of block.split('\n')) {
				if (line.startsWith(':')) continue;
				const colon = line.indexOf(':');
				const field = colon < 0 ? line : line.slice(0, colon);
				const value = colon < 0 ? '' : line.slice(colon + 1).replace(/^ /, '');
				if (field === 'event') event = value;
				else if (field === 'data') data.push(value);
			}
			if (data.length > 0) each(event, data.join('\n'));
		}
	};
}

// The page is served by the loopback server itself, so every request is same-origin; each one to
// /__marl/ carries the run's token as a header, which no other page can make the browser send.
// Commands and the shell's own operations travel alike: the server's headless shell answers the
// operations as the window's shell would. The event stream is read with fetch, since EventSource
// cannot send a header.
export function loopbackTransport(env: LoopbackEnvironment): Connect {
	const wait = env.setTimeout ?? ((run: () => void, ms: number) => setTimeout(run, ms));
	const headers = (extra: Record<string, string>): Record<string, string> =>
		env.token === null ? extra : { ...extra, [TOKEN_HEADER]: env.token };

	return (deliver) => {
		let opened: Promise<void> | null = null;
		const names = new Set<string>();
		const parse = eventParser((event, data) => {
			if (!names.has(event)) return;
			let payload: unknown;
			try {
				payload = JSON.parse(data);
			} catch {
				return;
			}
			deliver(event, payload);
		});

		async function connect(): Promise<Response> {
			const response = await env.fetch(LOOPBACK.events, {
				headers: headers({ Accept: 'text/event-stream' }),
				cache: 'no-store'
			});
			if (!response.ok || !response.body) throw STREAM_FAILED;
			return response;
		}

		// Reads one response to its end, in order; then the stream is opened again, as EventSource
		// does: after a failed connection it tries again later, and a refusal ends it (the next
		// listen opens a new one).
		async function follow(response: Response) {
			for (;;) {
				const reader = response.body!.getReader();
				const decoder = new TextDecoder();
				try {
					for (;;) {
						const { value, done } = await reader.read();
						if (done) break;
						parse(decoder.decode(value, { stream: true }));
					}
				} catch {
					// A dropped connection; opened again below.
				}
				for (;;) {
					await new Promise<void>((resume) => wait(resume, RECONNECT_DELAY_MS));
					try {
						response = await connect();
						break;
					} catch (failure) {
						if (failure === STREAM_FAILED) {
							opened = null;
							return;
						}
					}
				}
			}
		}

		// The one event stream of the page, opened with the first listener and kept after. One
		// that never opened is given up at once, so that the listen settles.
		function stream(): Promise<void> {
			if (!opened) {
				const opening = connect().then(
					(response) => {
						void follow(response);
					},
					() => {
						if (opened === opening) opened = null;
						throw STREAM_FAILED;
					}
				);
				opened = opening;
				// A stream that fails after its listens settled has no one waiting on it.
				opening.catch(() => {});
			}
			return opened;
		}

		async function post(name: string, args: Record<string, unknown>): Promise<unknown> {
			const response = await env.fetch(LOOPBACK.invoke + encodeURIComponent(name), {
				method: 'POST',
				headers: headers({ 'Content-Type': 'application/json' }),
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
				const open = stream();
				names.add(event);
				await open;
				await post(SHELL.eventListen, { event });
			},
			unlisten: async (event) => {
				await post(SHELL.eventUnlisten, { event });
			}
		};
	};
}
