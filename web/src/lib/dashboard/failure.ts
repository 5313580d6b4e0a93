// The text a failed action shows: the message of a refusal we were given, else the action's
// own fallback. A failed fetch (a TypeError) or a thrown non-error never shows raw.

export function failureText(error: unknown, fallback: string): string {
	if (!(error instanceof Error) || error instanceof TypeError) return fallback;
	const message = error.message.trim();
	return message === '' ? fallback : message;
}
