// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { connectDeepLinks } from './deep-links';
import { deferred, installFakeShell, type FakeShell } from './testing/fake-shell';

let shell: FakeShell | null = null;
afterEach(() => {
	shell?.remove();
	shell = null;
});

function deepLinkShell(current: string[] | null) {
	shell = installFakeShell({
		'plugin:deep-link|get_current': () => current,
		'plugin:event|listen': () => 41
	});
	return shell;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('connectDeepLinks', () => {
	it('does nothing in a plain browser', async () => {
		const handler = vi.fn(async () => {});
		connectDeepLinks(handler)();
		await settle();
		expect(handler).not.toHaveBeenCalled();
	});

	it('handles the start-up links completely before subscribing to new ones', async () => {
		const shell = deepLinkShell(['tolvaris://auth/callback?token=t']);
		const handled = deferred();
		const handler = vi.fn(() => handled.promise);
		connectDeepLinks(handler);
		await settle();
		expect(handler).toHaveBeenCalledWith(['tolvaris://auth/callback?token=t']);
		expect(shell.commands()).toEqual(['plugin:deep-link|get_current']);
		handled.resolve();
		await settle();
		expect(shell.commands()).toEqual(['plugin:deep-link|get_current', 'plugin:event|listen']);
		expect(shell.calls[1].args.event).toBe('deep-link://new-url');
	});

	it('hands every new list to the handler without waiting for the previous one', async () => {
		const shell = deepLinkShell([]);
		const handler = vi.fn(() => new Promise<void>(() => {}));
		connectDeepLinks(handler);
		await settle();
		expect(handler).not.toHaveBeenCalled();
		const handlerId = shell.calls[1].args.handler as number;
		shell.deliver(handlerId, { event: 'deep-link://new-url', id: 41, payload: ['tolvaris://a'] });
		shell.deliver(handlerId, { event: 'deep-link://new-url', id: 41, payload: ['tolvaris://b'] });
		expect(handler.mock.calls).toEqual([[['tolvaris://a']], [['tolvaris://b']]]);
	});

	it('releases the subscription when the layout goes', async () => {
		const shell = deepLinkShell(null);
		const release = connectDeepLinks(async () => {});
		await settle();
		release();
		await settle();
		expect(shell.calls.at(-1)).toEqual({ command: 'plugin:event|unlisten', args: { event: 'deep-link://new-url', eventId: 41 } });
		expect(shell.callbacks.size).toBe(0);
	});

	it('releases a subscription that was still being made', async () => {
		const start = deferred<string[]>();
		shell = installFakeShell({ 'plugin:deep-link|get_current': () => start.promise, 'plugin:event|listen': () => 41 });
		const release = connectDeepLinks(async () => {});
		release();
		start.resolve([]);
		await settle();
		expect(shell.commands()).not.toContain('plugin:event|listen');
		expect(shell.callbacks.size).toBe(0);
	});

	it('runs on without deep links when the shell has no binding', async () => {
		shell = installFakeShell({ 'plugin:deep-link|get_current': () => Promise.reject('command not found') });
		const handler = vi.fn(async () => {});
		expect(() => connectDeepLinks(handler)).not.toThrow();
		await settle();
		expect(handler).not.toHaveBeenCalled();
	});
});
