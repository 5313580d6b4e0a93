// The service side of a managed call's audio: a WebRTC peer (werift) that answers the
// client's offer with PCMU, sends the agent's voice (a tone) and measures the caller's.
import { MediaStreamTrack, RTCPeerConnection, RTCRtpCodecParameters, RtpHeader, RtpPacket } from 'werift';
import { packetBytes, packetMs, Tone, UplinkMeter } from '../live-audio/audio.ts';

export const agentToneHz = 523;
const gatherTimeoutMs = 5_000;

export class AnsweringPeer {
	readonly meter = new UplinkMeter();
	readonly #connection: RTCPeerConnection;
	readonly #voice = new MediaStreamTrack({ kind: 'audio' });
	readonly #tone = new Tone(agentToneHz);
	#timer: ReturnType<typeof setInterval> | null = null;
	#sequence = 0;
	#timestamp = 0;
	#closed = false;

	constructor(onstate: (state: string) => void) {
		this.#connection = new RTCPeerConnection({
			codecs: { audio: [new RTCRtpCodecParameters({ mimeType: 'audio/PCMU', clockRate: 8000, channels: 1, payloadType: 0 })], video: [] },
			// No servers (the stand-in reaches nothing outside), and loopback too, which werift
			// leaves out on its own.
			iceServers: [],
			iceUseIpv6: false,
			iceAdditionalHostAddresses: ['127.0.0.1'],
		});
		this.#connection.connectionStateChange.subscribe((state) => {
			if (!this.#closed) onstate(state);
		});
		this.#connection.onTrack.subscribe((track) => {
			track.onReceiveRtp.subscribe((rtp) => {
				if (!this.#closed) this.meter.add(rtp.payload);
			});
		});
	}

	/** The answer to `offer`, with every candidate gathered. */
	async answer(offer: string): Promise<string> {
		this.#connection.addTransceiver(this.#voice, { direction: 'sendrecv' });
		await this.#connection.setRemoteDescription({ type: 'offer', sdp: offer });
		await this.#connection.setLocalDescription(await this.#connection.createAnswer());
		await this.#gathered();
		const sdp = this.#connection.localDescription?.sdp;
		if (!sdp) throw new Error('no answer was made');
		this.#timer ??= setInterval(() => this.#speak(), packetMs);
		return sdp;
	}

	#gathered(): Promise<void> {
		if (this.#connection.iceGatheringState === 'complete') return Promise.resolve();
		return new Promise((resolve) => {
			const timer = setTimeout(done, gatherTimeoutMs);
			const { unSubscribe } = this.#connection.iceGatheringStateChange.subscribe((state) => {
				if (state === 'complete') done();
			});
			function done() {
				clearTimeout(timer);
				unSubscribe();
				resolve();
			}
		});
	}

	#speak(): void {
		if (this.#closed || this.#connection.connectionState !== 'connected') return;
		this.meter.downlinkStarted();
		const header = new RtpHeader({ payloadType: 0, sequenceNumber: this.#sequence, timestamp: this.#timestamp, marker: this.#sequence === 0 });
		this.#sequence = (this.#sequence + 1) & 0xffff;
		this.#timestamp = (this.#timestamp + packetBytes) >>> 0;
		this.#voice.writeRtp(new RtpPacket(header, this.#tone.next()));
	}

	close(): void {
		if (this.#closed) return;
		this.#closed = true;
		if (this.#timer) clearInterval(this.#timer);
		this.#voice.stop();
		void this.#connection.close().catch(() => {});
	}
}
