// The text a failed action shows: the message of a refusal we were given, else the action's
// own fallback. A failed fetch (a TypeError) or a thrown non-error never shows raw.

export function failureText(error: unknown, fallback: string): string {
	if (!(error instanceof Error) || error instanceof TypeError) return fallback;
	const message = error.message.trim();
	return message === '' ? fallback : message;
}

/** The `message` of a refused backend answer, else the fallback (also for a body that is not JSON). */
export async function refusalMessage(response: Response, fallback: string): Promise<string> {
	try {
		const body = (await response.json()) as { message?: unknown } | null;
		return typeof body?.message === 'string' && body.message.trim() !== '' ? body.message : fallback;
	} catch {
		return fallback;
	}
}
