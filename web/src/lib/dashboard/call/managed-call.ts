// The managed transport: one WebRTC audio connection negotiated over the backend's
// signalling socket, with recognition, reply and voice on the service side. This build
// cannot set the connection up yet, so a managed call fails the way a connection that
// cannot be established does.
import type { VoiceCallState } from './types';

export const MANAGED_CONNECTION_FAILED = 'The call connection failed.';

/**
 * Opens a managed call on the signalling `url` with the microphone `stream`. States and
 * captions go to `onstate`, a failure (at most once) to `onfailure`, and `onlongtool`
 * hears when long tools start and stop. Answers the function that cancels the reply in
 * progress.
 */
export function openManagedCall(
	url: URL,
	stream: MediaStream,
	onstate: (state: VoiceCallState, text?: string) => void,
	onfailure: (message: string) => void,
	signal: AbortSignal,
	onlongtool?: (active: boolean) => void
): () => void {
	queueMicrotask(() => {
		if (!signal.aborted) onfailure(MANAGED_CONNECTION_FAILED);
	});
	return () => {};
}
