// Live call audio in Chromium: listening to and joining a call raised on the stand-in, the
// phone-microphone worklet rendered offline, and managed in-app calls against the stand-in's
// answering WebRTC peer. The fake microphone plays a 220 Hz tone generated per worker.
import { expect, type Page } from '@playwright/test';
import { api, backendUrl, demoUser, signIn, testWithMicrophone, toneWav } from './support';

const microphoneHz = 220;

const test = testWithMicrophone(toneWav(microphoneHz, 3, 12_000));

test.use({ viewport: { width: 1280, height: 820 } });

async function dev(path: string, body: Record<string, unknown>, status = 200): Promise<Record<string, unknown>> {
	const response = await fetch(backendUrl(path), { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
	expect(response.status, await response.clone().text()).toBe(status);
	return response.json();
}

interface Uplink {
	open: number;
	listens: number;
	joins: number;
	uplink: { packets: number; level: number; frequency: number; firstPacketDelayMs: number | null } | null;
}

async function uplink(email: string, id: string): Promise<Uplink> {
	return (await fetch(backendUrl(`/dev/live-call/${id}/uplink?email=${encodeURIComponent(email)}`))).json();
}

/** Records every socket the page opens and closes, in order. */
async function watchSockets(page: Page): Promise<void> {
	await page.addInitScript(() => {
		const log: string[] = [];
		(window as unknown as { socketLog: string[] }).socketLog = log;
		const Native = WebSocket;
		const name = (url: string | URL) => (String(url).includes('mode=join') ? 'join' : String(url).includes('/listen') ? 'listen' : 'other');
		window.WebSocket = class extends Native {
			constructor(url: string | URL, protocols?: string | string[]) {
				super(url, protocols);
				log.push(`open ${name(url)}`);
			}
			close(code?: number, reason?: string) {
				log.push(`close ${name(this.url)}`);
				super.close(code, reason);
			}
		} as typeof WebSocket;
	});
}

/** A live call on the demo copy, opened in the call log. */
async function openLiveCall(page: Page): Promise<{ email: string; id: string; token: string }> {
	const { email, password, token } = await demoUser();
	await signIn(page, email, password);
	const { id } = (await dev('/dev/live-call', { email, contactName: 'Dana Reyes' }, 201)) as { id: string };
	await page.getByRole('button', { name: 'Call log' }).click();
	const call = page.locator(`#agent-call-log details[data-call-id="${id}"]`);
	await call.locator('summary').click();
	await expect(call.locator('div.listen')).toBeVisible();
	return { email, id, token };
}

const listen = (page: Page) => page.locator('#agent-call-log div.listen');
const listenStatus = (page: Page) => listen(page).getByRole('status');

test.describe('live listening', () => {
	test('listens, joins with the microphone heard on the call, and switches from one to the other', async ({ page }) => {
		await watchSockets(page);
		const { email, id } = await openLiveCall(page);
		await listen(page).getByRole('button', { name: 'Listen live' }).click();
		await expect(listenStatus(page)).toHaveText('Listening live');
		await expect(listen(page).getByRole('button', { name: 'Stop listening' })).toBeVisible();
		expect(await uplink(email, id)).toMatchObject({ open: 1, listens: 1, joins: 0 });

		// Listening to joining: the listening socket closes before the joining one opens.
		await listen(page).getByRole('button', { name: 'In-app call' }).click();
		await expect(listenStatus(page)).toHaveText('In-app call connected');
		await expect(listen(page).getByRole('button', { name: 'Leave in-app call' })).toBeVisible();
		expect(await page.evaluate(() => (window as unknown as { socketLog: string[] }).socketLog)).toEqual(['open listen', 'close listen', 'open join']);
		const heard = await expect
			.poll(async () => (await uplink(email, id)).uplink?.packets ?? 0, { timeout: 10_000 })
			.toBeGreaterThan(50)
			.then(() => uplink(email, id));
		expect(heard).toMatchObject({ open: 1, listens: 1, joins: 1 });
		// The fake microphone's tone, through the worklet's encoder, decoded by the stand-in.
		expect(Math.abs(heard.uplink!.frequency - microphoneHz)).toBeLessThan(15);
		expect(heard.uplink!.level).toBeGreaterThan(1000);
		// Nothing went up before the first downlink frame came.
		expect(heard.uplink!.firstPacketDelayMs).toBeGreaterThanOrEqual(0);

		await listen(page).getByRole('button', { name: 'Leave in-app call' }).click();
		await expect(listenStatus(page)).toHaveCount(0);
		await expect.poll(async () => (await uplink(email, id)).open).toBe(0);
	});

	test('tells why the audio ended: the call ended, or the connection dropped', async ({ page }) => {
		const { email, id } = await openLiveCall(page);
		await listen(page).getByRole('button', { name: 'Listen live' }).click();
		await expect(listenStatus(page)).toHaveText('Listening live');
		await dev(`/dev/live-call/${id}/close`, { email, code: 1000, reason: 'Bye' });
		await expect(listenStatus(page)).toHaveText('Live audio disconnected.');
		await expect(listen(page).getByRole('button', { name: 'Listen live' })).toBeVisible();

		await listen(page).getByRole('button', { name: 'In-app call' }).click();
		await expect(listenStatus(page)).toHaveText('In-app call connected');
		await dev(`/dev/live-call/${id}/end`, { email });
		// The call's end closes the socket with "Call ended"; the next refresh takes the
		// controls away, and the reason stays until then.
		await expect(page.locator(`details[data-call-id="${id}"]`).getByText('Call ended.')).toBeVisible();
	});

	test("another account's call cannot be listened to", async ({ page }) => {
		const { id } = await openLiveCall(page);
		const stranger = await demoUser();
		const answer = await api(`/app/telephony/calls/${id}/listen`, { method: 'POST', token: stranger.token });
		expect(answer.status).toBe(404);
		// Its own copy of the demo has no call of that id either.
		await signIn(page, stranger.email, stranger.password);
		await page.goto(new URL(`/app/calls?call=${id}`, page.url()).toString());
		await expect(page.locator(`details[data-call-id="${id}"]`)).toHaveCount(0);
	});
});

test('the phone-microphone worklet encodes 50 packets a second, each sample the mean of the input since the last', async ({ page }) => {
	const { email, password } = await demoUser();
	await signIn(page, email, password);
	await page.getByRole('button', { name: 'Call log' }).click();
	const workletUrl = await page.evaluate(async () => {
		for (const entry of performance.getEntriesByType('resource')) {
			if (!entry.name.endsWith('.js')) continue;
			// The chunk names the asset relative to itself.
			const found = /[\w./-]*phone-microphone\.[\w-]+\.worklet/.exec(await (await fetch(entry.name)).text());
			if (found) return new URL(found[0], entry.name).href;
		}
		return null;
	});
	expect(workletUrl).toMatch(/\/_app\/immutable\/assets\/phone-microphone\.[\w-]+\.worklet$/);
	const served = await page.request.get(workletUrl!);
	expect(served.headers()['content-type']).toMatch(/javascript/);

	for (const rate of [48_000, 44_100]) {
		const result = await page.evaluate(
			async ({ url, rate }) => {
				const tone = (context: BaseAudioContext) => {
					const oscillator = new OscillatorNode(context, { frequency: 440 });
					const gain = new GainNode(context, { gain: 0.7 });
					oscillator.connect(gain);
					oscillator.start();
					return gain;
				};
				// The input exactly as the worklet sees it.
				const reference = new OfflineAudioContext(1, rate, rate);
				tone(reference).connect(reference.destination);
				const input = (await reference.startRendering()).getChannelData(0);

				const context = new OfflineAudioContext(1, rate, rate);
				await context.audioWorklet.addModule(url);
				const node = new AudioWorkletNode(context, 'tolvaris-phone-microphone', { numberOfInputs: 1, numberOfOutputs: 0 });
				const packets: number[][] = [];
				node.port.onmessage = (event) => packets.push(Array.from(event.data as Uint8Array));
				tone(context).connect(node);
				await context.startRendering();
				await new Promise((resolve) => setTimeout(resolve, 200));

				const encode = (sample: number) => {
					const pcm = Math.floor(Math.min(1, Math.max(-1, sample)) * 32767 + 0.5);
					const magnitude = Math.min(32635, Math.abs(pcm)) + 132;
					const exponent = Math.max(0, Math.floor(Math.log2(magnitude)) - 7);
					const mantissa = Math.floor(magnitude / 2 ** (exponent + 3)) % 16;
					return 255 - ((pcm < 0 ? 128 : 0) + exponent * 16 + mantissa);
				};
				const expected: number[] = [];
				const groups = new Set<number>();
				let phase = 0;
				let sum = 0;
				let count = 0;
				for (const x of input) {
					sum += x;
					count += 1;
					phase += 8000;
					if (phase < rate) continue;
					phase -= rate;
					expected.push(encode(sum / count));
					groups.add(count);
					sum = count = 0;
				}
				return { packets: packets.length, sizes: [...new Set(packets.map((p) => p.length))], same: JSON.stringify(packets.flat()) === JSON.stringify(expected.slice(0, packets.length * 160)), groups: [...groups].sort() };
			},
			{ url: workletUrl!, rate }
		);
		expect(result, `${rate} Hz`).toEqual({ packets: 50, sizes: [160], same: true, groups: rate === 48_000 ? [6] : [5, 6] });
	}
});

test.describe('managed in-app calls', () => {
	const callDialog = (page: Page) => page.locator('dialog.voice-call');
	const status = (page: Page) => callDialog(page).locator('.call-status');
	const caption = (page: Page) => callDialog(page).locator('.call-caption');

	interface Managed {
		received: string[];
		offers: number;
		cancels: number;
		peerState: string;
		uplink: { packets: number; level: number; frequency: number };
	}
	async function lastCall(email: string): Promise<{ typing: number[]; managed: Managed | null }> {
		return (await fetch(backendUrl(`/dev/calls/last?email=${encodeURIComponent(email)}`))).json();
	}

	/** A demo copy whose calls go over the managed transport, with typing sounds on. */
	async function managedUser(settings: Record<string, unknown>): Promise<{ email: string; password: string }> {
		const user = await demoUser();
		const stored = (await (await api('/app/data/workspace', { token: user.token })).json()) as { value: { agents: { id: string; phone?: Record<string, unknown> }[] }; version: number };
		for (const agent of stored.value.agents) agent.phone = { ...agent.phone, typingSounds: true };
		expect((await api('/app/data/workspace', { method: 'PUT', token: user.token, json: stored })).ok).toBe(true);
		await dev('/dev/calls/transport', { email: user.email, transport: 'telnyx-webrtc' });
		await dev('/dev/calls/managed', { email: user.email, ...settings });
		return user;
	}

	async function startCall(page: Page): Promise<void> {
		await page.getByRole('button', { name: 'Call options' }).click();
		await page.getByRole('menuitem', { name: 'In-app call' }).click();
		await expect(callDialog(page)).toBeVisible();
	}

	test('runs on the service side: states, captions, the typing loop, interrupt, and the microphone heard', async ({ page }) => {
		const { email, password } = await managedUser({
			policy: 'all',
			script: [
				{ afterMs: 1500, message: { type: 'conversation.item.input_audio_transcription.completed', transcript: 'Are you open on Sunday?' } },
				{ afterMs: 300, message: { type: 'response.created', response: { id: 'r1' } } },
				{ afterMs: 100, message: { type: 'response.tool_call.started', tool_call: { id: 't1', name: 'checkAvailability' } } },
				{ afterMs: 600, message: { type: 'response.tool_call.completed', tool_call: { id: 't1' } } },
				{ afterMs: 100, message: { type: 'response.output_audio_transcript.delta', response_id: 'r1', delta: 'We are closed' } },
				{ afterMs: 100, message: { type: 'response.output_audio_transcript.delta', response_id: 'r0', delta: ' (stale)' } },
				{ afterMs: 100, message: { type: 'response.output_audio_transcript.delta', response_id: 'r1', delta: ' on Sundays.' } }
			]
		});
		await signIn(page, email, password);
		await startCall(page);
		await expect(status(page)).toHaveText('Listening', { timeout: 15_000 });
		await expect(caption(page)).toHaveText('Are you open on Sunday?');
		await expect(status(page)).toHaveText('Speaking', { timeout: 5000 });
		await expect(caption(page)).toHaveText('We are closed on Sundays.');
		const seen = await lastCall(email);
		expect(seen.typing.length).toBeGreaterThanOrEqual(1); // the typing loop was fetched for the long tool
		expect(seen.managed).toMatchObject({ offers: 1, peerState: 'connected' });

		await callDialog(page).getByRole('button', { name: 'Interrupt assistant' }).click();
		await expect(status(page)).toHaveText('Listening');
		await expect.poll(async () => (await lastCall(email)).managed?.cancels).toBe(1);
		await expect.poll(async () => (await lastCall(email)).managed?.uplink.packets ?? 0).toBeGreaterThan(50);
		const heard = (await lastCall(email)).managed!.uplink;
		expect(Math.abs(heard.frequency - microphoneHz)).toBeLessThan(15);

		await callDialog(page).getByRole('button', { name: 'End call' }).click();
		await expect(callDialog(page)).toHaveCount(0);
	});

	for (const { name, settings, text } of [
		{ name: 'a relay that cannot be reached fails after one retry', settings: { policy: 'relay', script: null }, text: 'The call could not reach the Telnyx audio relay.' },
		{ name: 'a fatal error ends the call', settings: { policy: 'all', script: [{ afterMs: 200, message: { type: 'error', error: { message: 'Gone' } } }] }, text: 'Telnyx could not continue the call.' }
	]) {
		test(name, async ({ page }) => {
			const { email, password } = await managedUser(settings);
			await signIn(page, email, password);
			await startCall(page);
			await expect(caption(page)).toHaveText(text, { timeout: 15_000 });
			await expect(status(page)).toHaveText('Call ended');
			if (settings.policy === 'relay') expect((await lastCall(email)).managed).toMatchObject({ offers: 0, received: [] });
		});
	}

	test('a normal close from the service ends the call without a failure', async ({ page }) => {
		const { email, password } = await managedUser({ policy: 'all', script: [{ afterMs: 500, close: { code: 1000, reason: 'Call ended' } }] });
		await signIn(page, email, password);
		await startCall(page);
		await expect(status(page)).toHaveText('Listening', { timeout: 15_000 });
		await expect(status(page)).toHaveText('Call ended');
		await expect(callDialog(page).locator('.call-error')).toHaveCount(0);
	});
});

test('screenshots of live listening', async ({ page }) => {
	const folder = process.env.TOLVARIS_SCREENSHOT_DIR;
	test.skip(!folder, 'set TOLVARIS_SCREENSHOT_DIR to take them');
	for (const [width, height] of [
		[1280, 820],
		[390, 844]
	]) {
		await page.setViewportSize({ width, height });
		const { id } = await openLiveCall(page);
		const call = page.locator(`#agent-call-log details[data-call-id="${id}"]`);
		await call.locator('div.listen').scrollIntoViewIfNeeded();
		await page.screenshot({ path: `${folder}/listen-idle-${width}x${height}.png` });
		await listen(page).getByRole('button', { name: 'Listen live' }).click();
		await expect(listenStatus(page)).toHaveText('Listening live');
		await page.screenshot({ path: `${folder}/listen-live-${width}x${height}.png` });
		await listen(page).getByRole('button', { name: 'In-app call' }).click();
		await expect(listenStatus(page)).toHaveText('In-app call connected');
		await page.screenshot({ path: `${folder}/listen-joined-${width}x${height}.png` });
		await listen(page).getByRole('button', { name: 'Leave in-app call' }).click();
	}
});
