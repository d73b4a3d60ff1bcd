// The install command line that "Copy command" hands to the user.
import type { Source } from '$lib/bridge';

// Only ids in their manager's own syntax are put on a command line: anything else (a registry
// "ARP\…" id with blanks and parentheses, for one) would run something else when pasted.
const managerId = '[A-Za-z0-9][A-Za-z0-9._+-]*';
const idSyntax: Record<Exclude<Source, 'local'>, RegExp> = {
	winget: new RegExp(`^${managerId}$`),
	choco: new RegExp(`^${managerId}$`),
	scoop: new RegExp(`^(?:${managerId}/)?${managerId}$`),
	msstore: /^[A-Za-z0-9]+$/
};

/** The command line a user could type to install the package, or null when there is none to offer. */
export function installCommandText(source: Source, id: string): string | null {
	if (source === 'local' || !idSyntax[source].test(id)) return null;
	switch (source) {
		case 'winget':
			return `winget install --id ${id} -e`;
		case 'scoop':
			return `scoop install ${id}`;
		case 'choco':
			return `choco install ${id}`;
		case 'msstore':
			return `winget install --id ${id} --source msstore`;
	}
}
