import { describe, expect, it } from 'vitest';
import { createDashboardRepository, type DashboardSnapshot, type FetchFunction } from './repository.ts';

interface Call {
	path: string;
	method: string;
	headers: Record<string, string>;
	body: unknown;
}

/** A fake fetch whose answers the test releases one by one. */
function fakeBackend() {
	const calls: Call[] = [];
	const waiting: { resolve: (response: Response) => void; reject: (error: unknown) => void }[] = [];
	const fetch: FetchFunction = (input, init) => {
		calls.push({
			path: input,
			method: init?.method ?? 'GET',
			headers: (init?.headers ?? {}) as Record<string, string>,
			body: typeof init?.body === 'string' ? JSON.parse(init.body) : undefined
		});
		return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
	};
	const next = async (newest = false) => {
		await settle();
		const answer = newest ? waiting.pop() : waiting.shift();
		if (!answer) throw new Error('no request is waiting for an answer');
		return answer;
	};
	return {
		fetch,
		calls,
		/** Answers the oldest waiting request, or the newest one. */
		async answer(status: number, body: unknown, newest = false) {
			(await next(newest)).resolve(new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));
		},
		async fail(error: unknown) {
			(await next()).reject(error);
		},
		get waitingCount() {
			return waiting.length;
		}
	};
}

/** Lets every queued promise step run. */
async function settle() {
	for (let round = 0; round < 20; round++) await Promise.resolve();
}

function snapshot(): DashboardSnapshot {
	return {
		workspace: { value: { agents: [], active: '' }, version: 3 },
		product: { value: null, version: 0 },
		contacts: { value: [], version: 1 },
		recurring: { value: [{ id: 'r1' }], version: 5 },
		memories: { value: [{ id: 'm1' }], version: 7 }
	};
}

const accept = (value: unknown) => value;
const conflict = 'Data changed in another tab. Reload before saving.';

/** The outcome of a promise without awaiting it yet. */
function outcome(promise: Promise<unknown>) {
	const result: { state: 'pending' | 'resolved' | 'rejected'; error?: unknown } = { state: 'pending' };
	promise.then(
		() => (result.state = 'resolved'),
		(error) => Object.assign(result, { state: 'rejected', error })
	);
	return result;
}

describe('read and snapshot', () => {
	it('validates a copy, so neither the caller nor the validator can change the held document', () => {
		const initial = snapshot();
		const repository = createDashboardRepository(initial, fakeBackend().fetch);
		(initial.workspace.value as { active: string }).active = 'changed by the creator';
		const read = repository.read('workspace', (value) => {
			(value as { active: string }).active = 'changed by the validator';
			return value as { active: string };
		});
		read!.active = 'changed by the reader';
		repository.snapshot().workspace.version = 99;
		expect(repository.snapshot().workspace).toEqual({ value: { agents: [], active: '' }, version: 3 });
	});

	it('answers null for a null document without calling the validator', () => {
		const repository = createDashboardRepository(snapshot(), fakeBackend().fetch);
		expect(
			repository.read('product', () => {
				throw new Error('called');
			})
		).toBeNull();
	});

	it('throws the user-facing text when the validator rejects the document', () => {
		const repository = createDashboardRepository(snapshot(), fakeBackend().fetch);
		expect(() => repository.read('workspace', () => null)).toThrow(
			'Saved data could not be read. Reload before making changes.'
		);
	});
});

describe('write', () => {
	it('sends nothing for a document equal to the held one, but does send reordered keys', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		await repository.write('workspace', { agents: [], active: '' });
		expect(backend.calls).toHaveLength(0);

		const reordered = repository.write('workspace', { active: '', agents: [] });
		await backend.answer(200, { version: 4 });
		await reordered;
		expect(backend.calls).toHaveLength(1);
	});

	it('puts the whole document with the held version and adopts the new version', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const document = { agents: [], active: '', model: 'Auto' };
		const saving = repository.write('workspace', document);
		document.model = 'changed after the call';
		await backend.answer(200, { version: 4 });
		await saving;
		expect(backend.calls[0]).toEqual({
			path: '/app/data/workspace',
			method: 'PUT',
			headers: { 'Content-Type': 'application/json' },
			body: { value: { agents: [], active: '', model: 'Auto' }, version: 3 }
		});
		expect(repository.snapshot().workspace).toEqual({ value: { agents: [], active: '', model: 'Auto' }, version: 4 });
	});

	it('runs two writes of one tick in call order, the second with the version of the first', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const first = repository.write('contacts', [{ id: 'a' }]);
		const second = repository.write('contacts', [{ id: 'b' }]);
		await settle();
		expect(backend.waitingCount).toBe(1);
		await backend.answer(200, { version: 2 });
		await backend.answer(200, { version: 3 });
		await Promise.all([first, second]);
		expect(backend.calls.map((call) => call.body)).toEqual([
			{ value: [{ id: 'a' }], version: 1 },
			{ value: [{ id: 'b' }], version: 2 }
		]);
		expect(repository.snapshot().contacts).toEqual({ value: [{ id: 'b' }], version: 3 });
	});

	it('saves different keys independently', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		repository.write('contacts', [{ id: 'a' }]);
		repository.write('product', { version: 2 });
		await settle();
		expect(backend.waitingCount).toBe(2);
	});

	it.each([
		{ status: 500, body: { message: 'Disk full.' }, message: 'Disk full.' },
		{ status: 400, body: { code: 'invalid' }, message: 'Changes could not be saved. Please retry.' },
		{ status: 502, body: '<html>bad gateway</html>', message: 'Changes could not be saved. Please retry.' },
		{ status: 500, body: { message: '  ' }, message: 'Changes could not be saved. Please retry.' }
	])('a $status answer fails with "$message" and keeps the held document', async ({ status, body, message }) => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const saving = outcome(repository.write('contacts', [{ id: 'a' }]));
		await backend.answer(status, body);
		await settle();
		expect(saving).toEqual({ state: 'rejected', error: new Error(message) });
		expect(repository.snapshot().contacts).toEqual({ value: [], version: 1 });

		// A retry of the same document is sent again, with the old version.
		const retry = repository.write('contacts', [{ id: 'a' }]);
		await backend.answer(200, { version: 2 });
		await retry;
		expect(backend.calls[1].body).toEqual({ value: [{ id: 'a' }], version: 1 });
	});

	it('lets a queued save run after an earlier one fails', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const first = outcome(repository.write('contacts', [{ id: 'a' }]));
		const second = repository.write('contacts', [{ id: 'b' }]);
		await backend.fail(new TypeError('Failed to fetch'));
		await backend.answer(200, { version: 2 });
		await second;
		expect(first).toEqual({ state: 'rejected', error: new TypeError('Failed to fetch') });
		expect(backend.calls[1].body).toEqual({ value: [{ id: 'b' }], version: 1 });
	});

	it('after a 409 locks that key for writes and refreshes while other keys go on', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const rejected = outcome(repository.write('workspace', { agents: [1] }));
		await backend.answer(409, { message: 'Version mismatch.' });
		await settle();
		expect(rejected).toEqual({ state: 'rejected', error: new Error('Version mismatch.') });

		await expect(repository.write('workspace', { agents: [2] })).rejects.toThrow(conflict);
		await expect(repository.refresh('workspace')).rejects.toThrow(conflict);
		expect(backend.calls).toHaveLength(1);
		expect(repository.read('workspace', accept)).toEqual({ agents: [], active: '' });

		const other = repository.write('contacts', [{ id: 'a' }]);
		await backend.answer(200, { version: 2 });
		await other;
		expect(backend.calls.map((call) => call.path)).toEqual(['/app/data/workspace', '/app/data/contacts']);
	});

	it('uses the fallback text for a 409 without a message', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const saving = repository.write('workspace', { agents: [1] });
		await backend.answer(409, {});
		await expect(saving).rejects.toThrow('Changes could not be saved. Please retry.');
	});

	it('fails a save queued behind the one answered 409 without a request', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const first = outcome(repository.write('workspace', { agents: [1] }));
		const second = outcome(repository.write('workspace', { agents: [2] }));
		await backend.answer(409, { message: 'Stale.' });
		await settle();
		expect(first.state).toBe('rejected');
		expect(second).toEqual({ state: 'rejected', error: new Error(conflict) });
		expect(backend.calls).toHaveLength(1);
	});

	it('adopts recurring and memories from the answer only when their version is a number', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const saving = repository.write('workspace', { agents: [], active: '', removed: 'agent' });
		await backend.answer(200, {
			version: 4,
			recurring: { value: [], version: 6 },
			memories: { value: [], version: '8' }
		});
		await saving;
		const held = repository.snapshot();
		expect(held.recurring).toEqual({ value: [], version: 6 });
		expect(held.memories).toEqual({ value: [{ id: 'm1' }], version: 7 });
	});

	it('treats an unparsable success body as empty and keeps the held version', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const saving = repository.write('contacts', [{ id: 'a' }]);
		await backend.answer(200, 'not json');
		await saving;
		expect(repository.snapshot().contacts).toEqual({ value: [{ id: 'a' }], version: 1 });
	});

	it('refuses a document that has no JSON form instead of saving it as empty', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		await expect(repository.write('contacts', undefined)).rejects.toThrow('Changes could not be saved. Please retry.');
		await expect(repository.write('contacts', { size: 1n })).rejects.toThrow(TypeError);
		expect(backend.calls).toHaveLength(0);
	});
});

describe('refresh', () => {
	it('replaces the held document with the answer as it came', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const refreshing = repository.refresh('memories');
		await backend.answer(200, { value: { not: 'a list' }, version: 9 });
		await refreshing;
		expect(backend.calls[0]).toMatchObject({ path: '/app/data/memories', method: 'GET' });
		expect(repository.snapshot().memories).toEqual({ value: { not: 'a list' }, version: 9 });
	});

	it('fails with its text on an error status and with the raised error on bad JSON', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const failing = repository.refresh('memories');
		await backend.answer(503, { message: 'Down for maintenance.' });
		await expect(failing).rejects.toThrow('Data could not be refreshed.');

		const garbled = repository.refresh('memories');
		await backend.answer(200, '{"value":');
		await expect(garbled).rejects.toThrow(SyntaxError);
		expect(repository.snapshot().memories).toEqual(snapshot().memories);
	});

	it('waits for a save in flight and then loads', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const saving = repository.write('contacts', [{ id: 'a' }]);
		const refreshing = repository.refresh('contacts');
		await settle();
		expect(backend.calls.map((call) => call.method)).toEqual(['PUT']);
		await backend.answer(200, { version: 2 });
		await backend.answer(200, { value: [{ id: 'server' }], version: 3 });
		await Promise.all([saving, refreshing]);
		expect(backend.calls.map((call) => call.method)).toEqual(['PUT', 'GET']);
		expect(repository.snapshot().contacts).toEqual({ value: [{ id: 'server' }], version: 3 });
	});

	it('lets a save queued during its wait go out before its own request', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const first = repository.write('contacts', [{ id: 'a' }]);
		const refreshing = repository.refresh('contacts');
		const second = repository.write('contacts', [{ id: 'b' }]);
		await backend.answer(200, { version: 2 });
		await settle();
		expect(backend.calls.map((call) => call.method)).toEqual(['PUT', 'PUT']);
		await backend.answer(200, { version: 3 });
		await settle();
		expect(backend.calls.map((call) => call.method)).toEqual(['PUT', 'PUT', 'GET']);
		await backend.answer(200, { value: [{ id: 'b' }], version: 3 });
		await Promise.all([first, second, refreshing]);
		expect(repository.snapshot().contacts).toEqual({ value: [{ id: 'b' }], version: 3 });
	});

	it('fails with the error of the save it waited for, without a request', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const saving = outcome(repository.write('contacts', [{ id: 'a' }]));
		const refreshing = outcome(repository.refresh('contacts'));
		await backend.answer(500, { message: 'Disk full.' });
		await settle();
		expect(saving).toEqual({ state: 'rejected', error: new Error('Disk full.') });
		expect(refreshing).toEqual({ state: 'rejected', error: new Error('Disk full.') });
		expect(backend.calls).toHaveLength(1);
	});

	it('discards an answer that arrives after a newer write was queued', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const refreshing = repository.refresh('contacts');
		await settle();
		const saving = repository.write('contacts', [{ id: 'mine' }]);
		await backend.answer(200, { value: [{ id: 'old server copy' }], version: 1 });
		await refreshing;
		expect(repository.read('contacts', accept)).toEqual([]);
		await backend.answer(200, { version: 2 });
		await saving;
		expect(repository.snapshot().contacts).toEqual({ value: [{ id: 'mine' }], version: 2 });
	});

	it('discards an answer even when the newer save already finished', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const refreshing = repository.refresh('recurring');
		await settle();
		const saving = repository.write('recurring', [{ id: 'r2' }]);
		await backend.answer(200, { version: 6 }, true);
		await saving;
		await backend.answer(200, { value: [{ id: 'r1' }], version: 5 });
		await Promise.all([refreshing, saving]);
		expect(repository.snapshot().recurring).toEqual({ value: [{ id: 'r2' }], version: 6 });
	});
});

describe('flush', () => {
	it('resolves at once with no hooks and no pending saves', async () => {
		const repository = createDashboardRepository(snapshot(), fakeBackend().fetch);
		await expect(repository.flush()).resolves.toBeUndefined();
	});

	it('runs every hook without waiting between them, then waits for the saves they start', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const started: string[] = [];
		repository.onFlush(() => {
			started.push('contacts');
			return repository.write('contacts', [{ id: 'a' }]);
		});
		repository.onFlush(async () => {
			started.push('product');
			void repository.write('product', { version: 2 });
		});
		const flushing = outcome(repository.flush());
		await settle();
		expect(started).toEqual(['contacts', 'product']);
		expect(backend.waitingCount).toBe(2);
		await backend.answer(200, { version: 2 });
		await settle();
		expect(flushing.state).toBe('pending');
		await backend.answer(200, { version: 1 });
		await settle();
		expect(flushing.state).toBe('resolved');
	});

	it('rejects with a throwing hook’s error after the other hooks and saves finish', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		let laterHookDone = false;
		repository.onFlush(() => {
			throw new Error('hook failed');
		});
		repository.onFlush(async () => {
			await repository.write('contacts', [{ id: 'a' }]);
			laterHookDone = true;
		});
		const flushing = outcome(repository.flush());
		await backend.answer(200, { version: 2 });
		await settle();
		expect(laterHookDone).toBe(true);
		expect(flushing).toEqual({ state: 'rejected', error: new Error('hook failed') });
	});

	it('rejects with a failed pending save and forgets removed hooks', async () => {
		const backend = fakeBackend();
		const repository = createDashboardRepository(snapshot(), backend.fetch);
		const remove = repository.onFlush(() => Promise.reject(new Error('removed hook ran')));
		remove();
		const saving = outcome(repository.write('contacts', [{ id: 'a' }]));
		const flushing = outcome(repository.flush());
		await backend.answer(500, { message: 'Disk full.' });
		await settle();
		expect(saving.state).toBe('rejected');
		expect(flushing).toEqual({ state: 'rejected', error: new Error('Disk full.') });
	});
});
