// Voice samples: GET plays the voice's own greeting, POST speaks a test sentence. No speech
// engine stands behind the stand-in, so a sample is a short hum made in code: each preset has
// its own pitch, and the length follows the text and the speed, as real speech would.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { speedValues, voicePresets } from '../../../web/src/lib/data/workspace.ts';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, isPlainObject, KiB, readJson } from '../http.ts';
import { pcmWav } from '../wav.ts';

export const sampleRate = 8000;
const maxTextLength = 1000;
const greeting = 'Hello, thanks for calling. How can I help you today?';
const secondsPerCharacter = 0.02;
const maxSeconds = 12;

// Pitch in hertz per preset: the voices differ audibly, the women's sit higher.
const pitches: ReadonlyMap<string, number> = new Map(
	voicePresets.map((voice, index) => [voice, (voice.startsWith('Female') ? 210 : 110) + (index % 5) * 12]),
);

function requireVoice(url: URL): { voice: string; speed: string } {
	const voice = url.searchParams.get('voice') ?? '';
	const speed = url.searchParams.get('speed') ?? '';
	if (!pitches.has(voice)) throw new HttpError(404, 'There is no such voice.', 'UNKNOWN_VOICE');
	if (!speedValues.has(speed)) throw new HttpError(400, 'speed must be one of 0.9, 1 and 1.1.', 'INVALID_SPEED');
	return { voice, speed };
}

async function requireText(req: IncomingMessage): Promise<string> {
	const body = await readJson(req, 16 * KiB);
	const text = isPlainObject(body) ? body.text : undefined;
	if (typeof text !== 'string' || text.length === 0 || text.length > maxTextLength || text.trim() === '') {
		throw new HttpError(400, `text must hold 1 to ${maxTextLength} characters that are not all blank.`, 'INVALID_TEXT');
	}
	return text.trim();
}

/** The length of a spoken text in seconds: longer texts take longer, faster speeds less. */
export function sampleSeconds(text: string, speed: number): number {
	return Math.min(maxSeconds, (0.4 + text.length * secondsPerCharacter) / speed);
}

/** A mono 16-bit PCM WAV file: a hum at the pitch, in syllable-like bursts. */
export function voiceSample(pitch: number, seconds: number, speed: number): Buffer {
	const frames = Math.round(seconds * sampleRate);
	const pcm = new Int16Array(frames);
	const syllables = 4 * speed;
	for (let frame = 0; frame < frames; frame++) {
		const time = frame / sampleRate;
		const envelope = Math.max(0, Math.sin(Math.PI * syllables * time)) ** 2;
		const tone = Math.sin(2 * Math.PI * pitch * time) + 0.3 * Math.sin(4 * Math.PI * pitch * time);
		pcm[frame] = Math.round(9000 * envelope * tone);
	}
	return pcmWav(pcm, sampleRate);
}

/** GET and POST /app/voices?voice=&speed= */
export async function voicesRoute(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
	await requireUser(app, req);
	const { voice, speed } = requireVoice(url);
	const text = req.method === 'POST' ? await requireText(req) : greeting;
	const rate = Number(speed);
	const wav = voiceSample(pitches.get(voice)!, sampleSeconds(text, rate), rate);
	res.writeHead(200, { 'Content-Type': 'audio/wav', 'Content-Length': wav.length, 'Cache-Control': 'no-store' });
	res.end(wav);
}
