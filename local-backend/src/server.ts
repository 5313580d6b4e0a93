import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createAuth, migrateAuth } from './auth.ts';
import { chatRoute } from './chat/routes.ts';
import { ChatService } from './chat/service.ts';
import type { AppContext } from './context.ts';
import { migrateApp, openDatabase } from './db.ts';
import { DocumentStore } from './documents.ts';
import { FakeGoogle } from './google/fake-provider.ts';
import { loadSigningKey } from './google/keys.ts';
import { HttpError, sendError } from './http.ts';
import { Outbox } from './outbox.ts';
import { authConfig, forwardToAuth } from './routes/auth.ts';
import { bootstrap, documentRoute } from './routes/app.ts';
import { ageSessions, createDemoCopy, outbox, setCalendar } from './routes/dev.ts';
import { authenticationRoute } from './routes/authentication.ts';
import { calendarAuthorizePage, calendarAuthorizePath, calendarRoute, CalendarAuthorizations } from './routes/calendar.ts';
import { dataControlsRoute } from './routes/data-controls.ts';
import { mcpSetupPage } from './routes/mcp.ts';
import { withAgentActions } from './agent/chat-hooks.ts';
import { agentJobsRoute } from './routes/agent-jobs.ts';
import { agentMemoryRoute } from './routes/agent-memory.ts';
import { fileRoute, listFiles } from './routes/files.ts';
import { transcribe } from './routes/transcribe.ts';
import { callMediaRoute, callsRoute, endLiveCall, raiseLiveCall } from './routes/live-calls.ts';
import { stepTaskGroup, tasksRoute } from './routes/tasks.ts';
import { startTaskTimer } from './tasks/engine.ts';
import { resourcesRoute, setTelephony, telephonyRoute } from './routes/telephony.ts';
import { connectionTestRoute, forwardingRoute } from './routes/forwarding.ts';
import { identityRoute, outboundRoute } from './routes/caller-id.ts';
import { raiseTestCall, setConnectionStatus, setNetwork } from './routes/phone-connection-dev.ts';
import { voicesRoute } from './routes/voices.ts';
import { portabilityRoute, portingActionRoute, portingDevControl, portingDocumentRoute, portingFileRoute, portingRoute } from './routes/porting.ts';
import { loadPortingKey } from './porting/secrets.ts';
import { startDocumentStorage } from './porting/storage.ts';
import { seedDemo } from './seed.ts';
import { InAppCallStore } from './in-app-calls/sessions.ts';
import { callListenRoute } from './in-app-calls/listen.ts';
import { callAgentName, callRoute } from './routes/call.ts';
import { lastCall, setCallKnowledge, setCallRecognition, setCallTransport, setManagedCall } from './routes/in-app-calls-dev.ts';
import { managedCallRoute } from './managed-call/signalling.ts';
import { attachSockets, type SocketRoute } from './sockets.ts';
import { LiveAudio, listenRoute, listenSocketRoute } from './live-audio/listen.ts';
import { closeLiveAudio, liveCallUplink } from './routes/live-audio-dev.ts';
import { resolveSettings, type ServerOptions } from './settings.ts';

export type { ServerOptions } from './settings.ts';

export interface RunningServer {
	url: string;
	port: number;
	close(): Promise<void>;
}

const corsMethods = 'GET, POST, PUT, DELETE';
const corsHeaders = 'authorization, content-type, accept, x-file-name, x-agent-id, x-share-with-calls';
const exposedHeaders = 'set-auth-token';

function allow(methods: string[], req: IncomingMessage): void {
	if (!methods.includes(req.method ?? '')) {
		throw new HttpError(405, `${req.method} is not allowed here.`, 'METHOD_NOT_ALLOWED');
	}
}

async function route(app: AppContext, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
	const path = url.pathname;
	if (path === '/api/auth/config') {
		allow(['GET'], req);
		return authConfig(res);
	}
	if (path.startsWith('/api/auth/')) return forwardToAuth(app, req, res, url);
	if (path === '/app/bootstrap') {
		allow(['GET'], req);
		return bootstrap(app, req, res);
	}
	if (path.startsWith('/app/chat') && (await chatRoute(app, req, res, url))) return;
	const data = /^\/app\/data\/([^/]+)$/.exec(path);
	if (data) {
		allow(['GET', 'PUT'], req);
		return documentRoute(app, req, res, decodeURIComponent(data[1]));
	}
	if (path === '/app/agent-jobs') {
		allow(['GET', 'POST'], req);
		return agentJobsRoute(app, req, res, url);
	}
	if (path === '/app/agent-memory') {
		allow(['GET', 'POST'], req);
		return agentMemoryRoute(app, req, res, url);
	}
	if (path === '/app/files') {
		allow(['GET'], req);
		return listFiles(app, req, res, url);
	}
	const file = /^\/app\/files\/([^/]+)$/.exec(path);
	if (file) {
		allow(['GET', 'PUT', 'DELETE'], req);
		return fileRoute(app, req, res, url, decodeURIComponent(file[1]));
	}
	if (path === '/app/chat/transcribe') {
		allow(['POST'], req);
		return transcribe(app, req, res);
	}
	if (path === '/o/oauth2/v2/auth') {
		allow(['GET'], req);
		return app.google.authorize(req, res, url);
	}
	if (path === '/token') {
		allow(['POST'], req);
		return app.google.token(req, res);
	}
	if (path === '/oauth2/v3/certs') {
		allow(['GET'], req);
		return app.google.certs(res);
	}
	if (path === '/app/telephony/calls') {
		allow(['GET', 'POST'], req);
		return callsRoute(app, req, res, url);
	}
	const listen = /^\/app\/telephony\/calls\/([^/]+)\/listen$/.exec(path);
	if (listen) {
		allow(['POST'], req);
		return listenRoute(app, req, res, url, decodeURIComponent(listen[1]));
	}
	const callMedia = /^\/app\/telephony\/calls\/([^/]+)\/(recording|transcript)$/.exec(path);
	if (callMedia) {
		allow(['GET'], req);
		return callMediaRoute(app, req, res, decodeURIComponent(callMedia[1]), callMedia[2] as 'recording' | 'transcript');
	}
	if (path === '/app/telephony/tasks') {
		allow(['GET', 'POST'], req);
		return tasksRoute(app, req, res, url);
	}
	const stepGroup = /^\/dev\/task-groups\/([^/]+)\/step$/.exec(path);
	if (stepGroup) {
		allow(['POST'], req);
		return stepTaskGroup(app, req, res, decodeURIComponent(stepGroup[1]));
	}
	if (path === '/app/settings/authentication') {
		allow(['GET', 'POST'], req);
		return authenticationRoute(app, req, res);
	}
	if (path === '/app/connectors/calendar') {
		allow(['GET', 'POST'], req);
		return calendarRoute(app, req, res);
	}
	if (path === calendarAuthorizePath) {
		allow(['GET'], req);
		return calendarAuthorizePage(app, res, url);
	}
	if (path === '/app/data-controls') {
		allow(['GET', 'POST'], req);
		return dataControlsRoute(app, req, res);
	}
	if (path === '/mcp') {
		allow(['GET'], req);
		return mcpSetupPage(res);
	}
	if (path === '/dev/age-sessions') {
		allow(['POST'], req);
		return ageSessions(app, req, res);
	}
	if (path === '/app/telephony') {
		allow(['GET', 'POST'], req);
		return telephonyRoute(app, req, res, url);
	}
	const resources = /^\/app\/telephony\/([^/]+)\/resources$/.exec(path);
	if (resources) {
		allow(['GET'], req);
		return resourcesRoute(app, req, res, decodeURIComponent(resources[1]));
	}
	const forwarding = /^\/app\/telephony\/([^/]+)\/forwarding\/([^/]+)$/.exec(path);
	if (forwarding) {
		allow(['POST'], req);
		return forwardingRoute(app, req, res, decodeURIComponent(forwarding[1]), decodeURIComponent(forwarding[2]));
	}
	const connectionTest = /^\/app\/telephony\/([^/]+)\/connection-test$/.exec(path);
	if (connectionTest) {
		allow(['GET', 'POST'], req);
		return connectionTestRoute(app, req, res, decodeURIComponent(connectionTest[1]));
	}
	const identity = /^\/app\/telephony\/([^/]+)\/identity$/.exec(path);
	if (identity) {
		allow(['GET', 'POST'], req);
		return identityRoute(app, req, res, decodeURIComponent(identity[1]));
	}
	const outbound = /^\/app\/telephony\/([^/]+)\/outbound$/.exec(path);
	if (outbound) {
		allow(['POST'], req);
		return outboundRoute(app, req, res, decodeURIComponent(outbound[1]));
	}
	const phoneControl = phoneConnectionControls.get(path);
	if (phoneControl) {
		allow(['POST'], req);
		return phoneControl(app, req, res);
	}
	const porting = /^\/app\/telephony\/([^/]+)\/(porting|portability|porting\/actions|porting\/loa|porting\/package)$/.exec(path);
	if (porting) {
		const agentId = decodeURIComponent(porting[1]);
		switch (porting[2]) {
			case 'porting':
				allow(['GET', 'PUT'], req);
				return portingRoute(app, req, res, agentId);
			case 'portability':
				allow(['POST'], req);
				return portabilityRoute(app, req, res, agentId);
			case 'porting/actions':
				allow(['POST'], req);
				return portingActionRoute(app, req, res, agentId);
			default:
				allow(['GET'], req);
				return portingFileRoute(app, req, res, url, agentId, porting[2] === 'porting/loa' ? 'loa' : 'package');
		}
	}
	const portingDocument = /^\/app\/telephony\/([^/]+)\/documents\/([^/]+)$/.exec(path);
	if (portingDocument) {
		allow(['PUT', 'DELETE'], req);
		return portingDocumentRoute(app, req, res, url, decodeURIComponent(portingDocument[1]), decodeURIComponent(portingDocument[2]));
	}
	if (path === '/dev/telephony/porting') {
		allow(['POST'], req);
		return portingDevControl(app, req, res);
	}
	if (path === '/app/voices') {
		allow(['GET', 'POST'], req);
		return voicesRoute(app, req, res, url);
	}
	if (path === '/dev/telephony') {
		allow(['POST'], req);
		return setTelephony(app, req, res);
	}
	if (path === '/dev/live-call') {
		allow(['POST'], req);
		return raiseLiveCall(app, req, res);
	}
	const uplink = /^\/dev\/live-call\/([^/]+)\/uplink$/.exec(path);
	if (uplink) {
		allow(['GET'], req);
		return liveCallUplink(app, req, res, url, decodeURIComponent(uplink[1]));
	}
	const closeAudio = /^\/dev\/live-call\/([^/]+)\/close$/.exec(path);
	if (closeAudio) {
		allow(['POST'], req);
		return closeLiveAudio(app, req, res, decodeURIComponent(closeAudio[1]));
	}
	const endCall = /^\/dev\/live-call\/([^/]+)\/end$/.exec(path);
	if (endCall) {
		allow(['POST'], req);
		return endLiveCall(app, req, res, decodeURIComponent(endCall[1]));
	}
	if (path === '/app/call') {
		allow(['POST'], req);
		return callRoute(app, req, res);
	}
	if (path === '/dev/calls/last') {
		allow(['GET'], req);
		return lastCall(app, req, res, url);
	}
	const callControl = devCallControls.get(path);
	if (callControl) {
		allow(['POST'], req);
		return callControl(app, req, res);
	}
	if (path === '/dev/calendar') {
		allow(['POST'], req);
		return setCalendar(app, req, res);
	}
	if (path === '/dev/demo-account') {
		allow(['POST'], req);
		return createDemoCopy(app, req, res);
	}
	if (path === '/dev/outbox') {
		allow(['GET'], req);
		return outbox(app, req, res, url);
	}
	throw new HttpError(404, 'Not found.', 'NOT_FOUND');
}

const devCallControls = new Map<string, (app: AppContext, req: IncomingMessage, res: ServerResponse) => Promise<void>>([
	['/dev/calls/transport', setCallTransport],
	['/dev/calls/knowledge', setCallKnowledge],
	['/dev/calls/recognition', setCallRecognition],
	['/dev/calls/managed', setManagedCall],
]);

const phoneConnectionControls = new Map<string, (app: AppContext, req: IncomingMessage, res: ServerResponse) => Promise<void>>([
	['/dev/telephony/test-call', raiseTestCall],
	['/dev/telephony/connection', setConnectionStatus],
	['/dev/telephony/network', setNetwork],
]);

/** The WebSocket endpoints, one list for every socket of the service. */
function socketRoutes(app: AppContext): SocketRoute[] {
	return [
		callListenRoute(app.inAppCalls),
		managedCallRoute(app.inAppCalls, (call) => callAgentName(app, call.userId, call.agentId)),
		listenSocketRoute(app),
	];
}

function handler(app: AppContext, allowedOrigins: Set<string>) {
	return async (req: IncomingMessage, res: ServerResponse): Promise<void> => {
		if (app.settings.logRequests) {
			const path = (req.url ?? '/').split('?')[0];
			res.once('finish', () => console.log(`request ${req.method} ${path} ${res.statusCode}`));
		}
		try {
			const origin = req.headers.origin;
			const allowed = origin !== undefined && allowedOrigins.has(origin);
			if (allowed) {
				res.setHeader('Access-Control-Allow-Origin', origin);
				res.setHeader('Access-Control-Allow-Credentials', 'true');
				res.setHeader('Access-Control-Expose-Headers', exposedHeaders);
			}
			res.setHeader('Vary', 'Origin');
			if (req.method === 'OPTIONS') {
				if (!allowed || !req.headers['access-control-request-method']) {
					throw new HttpError(403, 'This origin is not allowed.', 'ORIGIN_NOT_ALLOWED');
				}
				res.writeHead(204, {
					'Access-Control-Allow-Methods': corsMethods,
					'Access-Control-Allow-Headers': corsHeaders,
					'Access-Control-Max-Age': '600',
				});
				res.end();
				return;
			}
			// A page of a foreign origin may not change anything, cookies or not.
			if (origin !== undefined && !allowed && req.method !== 'GET' && req.method !== 'HEAD') {
				throw new HttpError(403, 'This origin is not allowed.', 'ORIGIN_NOT_ALLOWED');
			}
			let url: URL;
			try {
				url = new URL(req.url ?? '/', app.baseURL);
			} catch {
				throw new HttpError(400, 'Malformed request target.', 'BAD_REQUEST');
			}
			await route(app, req, res, url);
		} catch (error) {
			if (error instanceof URIError) error = new HttpError(400, 'Malformed path.', 'BAD_REQUEST');
			sendError(res, error);
		}
	};
}

/** Starts the stand-in service on 127.0.0.1 and answers once it is ready. */
export async function startServer(options: ServerOptions = {}): Promise<RunningServer> {
	const settings = resolveSettings(options);
	const db = openDatabase(settings.dataDir);
	migrateApp(db);

	const server = createServer();
	await new Promise<void>((resolve, reject) => {
		server.once('error', reject);
		server.listen(settings.port, '127.0.0.1', () => {
			server.off('error', reject);
			resolve();
		});
	});
	const port = (server.address() as AddressInfo).port;
	const baseURL = `http://127.0.0.1:${port}`;

	const closers: (() => void)[] = [];
	try {
		const outboxStore = new Outbox(settings.dataDir);
		const google = new FakeGoogle(settings.google, await loadSigningKey(settings.dataDir));
		google.callbackUri = `${baseURL}/api/auth/callback/google`;
		const auth = createAuth({ settings, db, outbox: outboxStore, google, baseURL });
		await migrateAuth(auth);
		const documents = new DocumentStore(db);
		const chat = new ChatService(db, documents, withAgentActions({ db, documents }, settings.chat));
		const storage = await startDocumentStorage(db, settings.storagePort);
		closers.push(() => void storage.close());
		const app: AppContext = {
			settings,
			baseURL,
			db,
			auth,
			documents,
			outbox: outboxStore,
			google,
			chat,
			calendarAuthorizations: new CalendarAuthorizations(),
			inAppCalls: new InAppCallStore(),
			liveAudio: new LiveAudio(),
			porting: { key: loadPortingKey(settings.dataDir), storage },
		};
		closers.push(() => chat.close(), () => app.liveAudio.closeAll());
		closers.push(startTaskTimer(app, settings.tasks.stepMs));
		if (settings.seed) await seedDemo(auth, db, documents);
		const allowedOrigins = new Set(settings.allowedOrigins);
		server.on('request', handler(app, allowedOrigins));
		closers.push(attachSockets(server, baseURL, allowedOrigins, socketRoutes(app)));
	} catch (error) {
		for (const closer of closers) closer();
		server.close();
		db.close();
		throw error;
	}

	return {
		url: baseURL,
		port,
		close: () =>
			new Promise<void>((resolve, reject) => {
				for (const closer of closers) closer();
				server.close((error) => {
					db.close();
					if (error) reject(error);
					else resolve();
				});
				server.closeAllConnections();
			}),
	};
}
