import { describe, expect, it } from 'vitest';
import { socketUrl } from './socket-url';

describe('socketUrl', () => {
	it.each([
		{ base: 'https://api.tolvaris.example/app/call', url: 'wss://api.tolvaris.example/api/call-listen?ticket=t+1%2F2' },
		{ base: 'http://127.0.0.1:8787/app/call', url: 'ws://127.0.0.1:8787/api/call-listen?ticket=t+1%2F2' },
		{ base: 'http://127.4.5.6:9/', url: 'ws://127.4.5.6:9/api/call-listen?ticket=t+1%2F2' },
		{ base: 'http://localhost:1420/app/assistants#x', url: 'ws://localhost:1420/api/call-listen?ticket=t+1%2F2' },
		{ base: 'http://[::1]:8787/', url: 'ws://[::1]:8787/api/call-listen?ticket=t+1%2F2' },
		// Plain http to another machine would carry the ticket in the clear.
		{ base: 'http://api.tolvaris.example/app/call', url: 'wss://api.tolvaris.example/api/call-listen?ticket=t+1%2F2' },
		{ base: 'http://127.0.0.1.evil.example/', url: 'wss://127.0.0.1.evil.example/api/call-listen?ticket=t+1%2F2' },
		{ base: 'http://localhost.evil.example/', url: 'wss://localhost.evil.example/api/call-listen?ticket=t+1%2F2' },
		{ base: 'tolvaris-app://localhost/app/assistants', url: null },
		{ base: 'file:///tmp/index.html', url: null },
		{ base: 'not a url', url: null },
		{ base: '', url: null }
	])('$base', ({ base, url }) => {
		expect(socketUrl('/api/call-listen', base, { ticket: 't 1/2' })?.href ?? null).toBe(url);
	});

	it('replaces a query of the base rather than keeping it', () => {
		expect(socketUrl('/api/managed-call', 'https://api.example/app/call?x=1', { ticket: 'a' })?.href).toBe('wss://api.example/api/managed-call?ticket=a');
	});
});
