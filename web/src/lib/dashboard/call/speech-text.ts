// What of a reply is spoken, and which tools are slow enough for the typing sound.

export const maxSpeechPiece = 1500;

/** Speech pieces of at most 1500 characters, cut at the last space that fits. */
export function splitSpeechText(text: string): string[] {
	const pieces: string[] = [];
	let rest = text.trim();
	while (rest.length > maxSpeechPiece) {
		let cut = rest.lastIndexOf(' ', maxSpeechPiece);
		if (cut <= 0) {
			cut = maxSpeechPiece;
			// Never split a character made of a surrogate pair.
			const code = rest.charCodeAt(cut - 1);
			if (code >= 0xd800 && code <= 0xdbff) cut -= 1;
		}
		pieces.push(rest.slice(0, cut));
		rest = rest.slice(cut).trimStart();
	}
	if (rest !== '') pieces.push(rest);
	return pieces;
}

const LONG_TOOLS = new Set(['checkAvailability', 'bookAppointment', 'listCalendars', 'listCalendarEvents', 'searchWeb', 'readWebPage']);

/** Tools that keep the caller waiting, during which the typing loop plays. */
export function isLongTool(name: string): boolean {
	return LONG_TOOLS.has(name);
}
