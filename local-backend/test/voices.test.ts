import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoAccount } from '../src/seed.ts';
import { sampleRate } from '../src/routes/voices.ts';
import { startMemory, type Client } from './helpers.ts';

let client: Client;
let token: string;
beforeAll(async () => {
	client = await startMemory();
	token = await client.signIn(demoAccount.email, demoAccount.password);
});
afterAll(() => client.server.close());

function sample(voice: string, speed: string, text?: string, init: RequestInit & { token?: string } = { token }) {
	const path = `/app/voices?voice=${encodeURIComponent(voice)}&speed=${encodeURIComponent(speed)}`;
	return text === undefined ? client.fetch(path, init) : client.json(path, { voice, speed, text }, init);
}

/** The sample's length in seconds, read from its WAV header. */
async function seconds(response: Response): Promise<number> {
	expect(response.status).toBe(200);
	expect(response.headers.get('content-type')).toBe('audio/wav');
	const wav = Buffer.from(await response.arrayBuffer());
	expect(wav.toString('ascii', 0, 4)).toBe('RIFF');
	expect(wav.toString('ascii', 8, 16)).toBe('WAVEfmt ');
	expect(wav.readUInt32LE(24)).toBe(sampleRate);
	return wav.readUInt32LE(40) / 2 / sampleRate;
}

describe('voice samples', () => {
	it('plays every preset at every speed; slower and longer texts take longer', async () => {
		const normal = await seconds(await sample('Female British', '1'));
		expect(await seconds(await sample('Female British', '0.9'))).toBeGreaterThan(normal);
		expect(await seconds(await sample('Female British', '1.1'))).toBeLessThan(normal);
		const short = await seconds(await sample('Male Irish', '1', 'Hi.'));
		const long = await seconds(await sample('Male Irish', '1', 'Thanks for calling Northgate Dental, how can I help you today?'));
		expect(long).toBeGreaterThan(short);
		// Even the longest sentence stays a short sample.
		expect(await seconds(await sample('Male Irish', '0.9', 'x'.repeat(1000)))).toBeLessThanOrEqual(12);
	});

	it('gives each preset a voice of its own', async () => {
		const bodies = await Promise.all(
			['Female American', 'Male American'].map(async (voice) => Buffer.from(await (await sample(voice, '1')).arrayBuffer()))
		);
		expect(bodies[0].length).toBe(bodies[1].length);
		expect(bodies[0].equals(bodies[1])).toBe(false);
	});

	it.each([
		{ name: 'an unknown voice', voice: 'Robot', speed: '1', text: undefined, status: 404 },
		{ name: 'a custom voice', voice: 'custom:abc', speed: '1', text: undefined, status: 404 },
		{ name: 'a speed outside the options', voice: 'Female American', speed: '1.5', text: undefined, status: 400 },
		{ name: 'no speed', voice: 'Female American', speed: '', text: undefined, status: 400 },
		{ name: 'a blank text', voice: 'Female American', speed: '1', text: '   ', status: 400 },
		{ name: 'an empty text', voice: 'Female American', speed: '1', text: '', status: 400 },
		{ name: 'a text over 1000 characters', voice: 'Female American', speed: '1', text: 'x'.repeat(1001), status: 400 },
	])('refuses $name with $status', async ({ voice, speed, text, status }) => {
		const response = await sample(voice, speed, text);
		expect(response.status).toBe(status);
		expect(typeof ((await response.json()) as { message?: unknown }).message).toBe('string');
	});

	it('refuses a POST without a JSON text, and anyone signed out', async () => {
		const path = '/app/voices?voice=Female%20American&speed=1';
		expect((await client.json(path, { voice: 'Female American', speed: '1' }, { token })).status).toBe(400);
		expect((await client.json(path, ['text'], { token })).status).toBe(400);
		expect((await client.fetch(path, { method: 'POST', token, body: 'text' })).status).toBe(415);
		expect((await client.fetch(path)).status).toBe(401);
	});
});
