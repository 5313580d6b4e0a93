// POST /app/chat/transcribe: the stand-in has no speech recogniser, so every accepted
// recording reads as the same short sentence.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { requireUser, type AppContext } from '../context.ts';
import { HttpError, MiB, readBody, sendJson } from '../http.ts';

export const transcribedText = 'Please call Maria Lopez tomorrow morning about her appointment.';
const maxRecordingBytes = 10 * MiB;

export async function transcribe(app: AppContext, req: IncomingMessage, res: ServerResponse): Promise<void> {
	await requireUser(app, req);
	const mediaType = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
	if (!mediaType.startsWith('audio/') && !mediaType.startsWith('video/')) {
		req.resume();
		throw new HttpError(415, 'Send the recording with its audio media type.', 'UNSUPPORTED_MEDIA_TYPE');
	}
	const recording = await readBody(req, maxRecordingBytes);
	if (recording.length === 0) throw new HttpError(400, 'The recording is empty.', 'EMPTY_RECORDING');
	sendJson(res, 200, { text: transcribedText });
}
