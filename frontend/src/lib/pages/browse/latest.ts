// Numbers overlapping requests so that only the newest answer is applied: an answer that comes
// back after a later request was started belongs to a question nobody asks any more.
export class Latest {
	#issued = 0;

	/** Starts a request and answers its number. */
	next(): number {
		this.#issued += 1;
		return this.#issued;
	}

	/** Whether no request was started after the one numbered `ticket`. */
	isCurrent(ticket: number): boolean {
		return ticket === this.#issued;
	}
}
