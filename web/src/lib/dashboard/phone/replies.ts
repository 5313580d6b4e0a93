// Reading the answers of the phone forms' requests. A refusal fails with its `message`, else
// the step's fallback; a body that is not JSON fails with the fallback too, never with a
// parser's text.

export async function jsonReply<T = unknown>(response: Response, fallback: string): Promise<T> {
	let body: unknown;
	try {
		body = await response.json();
	} catch {
		throw new Error(fallback);
	}
	if (!response.ok) {
		const message = (body as { message?: unknown } | null)?.message;
		throw new Error(typeof message === 'string' && message.trim() !== '' ? message : fallback);
	}
	return body as T;
}
