// Voice dictation: record the microphone until the speaker pauses, have the backend
// transcribe the recording, and hand the text to the composer.
import type { FetchFunction } from '$lib/data/repository';
import { watchSpeechEnd } from './speech-end';

export const MAX_RECORDING_BYTES = 10 * 1024 * 1024;
export const RECORDING_CAP_MS = 60_000;
export const DICTATION_TEXT = {
	unavailable: 'Voice input is unavailable in this browser.',
	microphone: 'Microphone could not be opened.',
	recorder: 'The microphone recording failed. Please try again.',
	tooLarge: 'Recording is too large. Please record a shorter message.',
	refused: 'Voice input could not be transcribed. Please try again.',
	failed: 'Voice input failed.'
} as const;

/** The composer text with the transcribed text added after one space. */
export function joinTranscript(current: string, text: string): string {
	return [current, text].filter((part) => part !== '').join(' ');
}

export interface DictationOptions {
	request: FetchFunction;
	toast: (message: string) => void;
	/** Gets the transcribed text once a recording has been transcribed. */
	ontext: (text: string) => void;
	mediaDevices?: () => Pick<MediaDevices, 'getUserMedia'> | undefined;
	recorder?: () => typeof MediaRecorder | undefined;
	watch?: typeof watchSpeechEnd;
}

export class Dictation {
	recording = $state(false);
	opening = $state(false);
	transcribing = $state(false);

	readonly #options: DictationOptions;
	#recorder: MediaRecorder | null = null;
	#destroyed = false;

	constructor(options: DictationOptions) {
		this.#options = options;
	}

	get busy(): boolean {
		return this.recording || this.opening || this.transcribing;
	}

	/** Starts a dictation, or stops the one that records. */
	async toggle(): Promise<void> {
		if (this.recording) {
			this.#recorder?.stop();
			return;
		}
		if (this.opening || this.transcribing) return;
		this.opening = true;
		let stream: MediaStream | null = null;
		let stopWatch: (() => void) | null = null;
		try {
			const devices = (this.#options.mediaDevices ?? (() => globalThis.navigator?.mediaDevices))();
			const Recorder = (this.#options.recorder ?? (() => globalThis.MediaRecorder))();
			if (!devices?.getUserMedia || !Recorder) throw new Error(DICTATION_TEXT.unavailable);
			stream = await devices.getUserMedia({ audio: true });
			if (this.#destroyed) {
				stopTracks(stream);
				return;
			}
			const recorder = new Recorder(stream);
			const chunks: Blob[] = [];
			let endedEmpty = false;
			let capTimer: ReturnType<typeof setTimeout> | undefined;
			const opened = stream;
			const release = () => {
				clearTimeout(capTimer);
				stopWatch?.();
				stopWatch = null;
				stopTracks(opened);
			};
			recorder.ondataavailable = (event) => {
				if (event.data && event.data.size > 0) chunks.push(event.data);
			};
			recorder.onerror = () => {
				recorder.onstop = null;
				release();
				this.recording = false;
				this.#recorder = null;
				this.#options.toast(DICTATION_TEXT.recorder);
			};
			recorder.onstop = () => {
				release();
				this.recording = false;
				this.#recorder = null;
				if (this.#destroyed || endedEmpty) return;
				void this.#transcribe(new Blob(chunks, { type: chunks[0]?.type || recorder.mimeType || 'audio/webm' }));
			};
			const stopWhileRecording = () => {
				if (recorder.state === 'recording') recorder.stop();
			};
			recorder.start();
			this.#recorder = recorder;
			this.recording = true;
			try {
				stopWatch = (this.#options.watch ?? watchSpeechEnd)(opened, (empty) => {
					endedEmpty = empty;
					stopWhileRecording();
				});
			} catch {
				stopWatch = null; // recording goes on without the pause detection
			}
			capTimer = setTimeout(stopWhileRecording, RECORDING_CAP_MS);
		} catch (error) {
			stopWatch?.();
			this.recording = false;
			this.#recorder = null;
			if (stream) stopTracks(stream);
			this.#options.toast(errorText(error) ?? DICTATION_TEXT.microphone);
		} finally {
			this.opening = false;
		}
	}

	async #transcribe(recording: Blob): Promise<void> {
		this.transcribing = true;
		try {
			if (recording.size > MAX_RECORDING_BYTES) throw new Error(DICTATION_TEXT.tooLarge);
			const response = await this.#options.request('/app/chat/transcribe', {
				method: 'POST',
				headers: { 'Content-Type': recording.type },
				body: recording
			});
			if (!response.ok) throw new Error(DICTATION_TEXT.refused);
			const answer = (await response.json()) as { text?: unknown } | null;
			const text = typeof answer?.text === 'string' ? answer.text.trim() : '';
			if (this.#destroyed) return;
			this.#options.ontext(text);
		} catch (error) {
			if (this.#destroyed) return;
			const known = error instanceof Error && (Object.values(DICTATION_TEXT) as string[]).includes(error.message);
			this.#options.toast(known ? (error as Error).message : DICTATION_TEXT.failed);
		} finally {
			this.transcribing = false;
		}
	}

	/** The layout goes away: stop recording without transcribing, drop a late transcription. */
	destroy(): void {
		this.#destroyed = true;
		if (this.#recorder?.state === 'recording') this.#recorder.stop();
	}
}

/** The message of an Error or DOMException (the microphone's refusals), else null. */
function errorText(error: unknown): string | null {
	const message = (error as { message?: unknown } | null)?.message;
	return typeof message === 'string' && message !== '' ? message : null;
}

function stopTracks(stream: MediaStream): void {
	for (const track of stream.getTracks()) track.stop();
}
