// npx tsx src/main.ts: starts the stand-in service with the settings of the environment.
import { demoAccount } from './seed.ts';
import { startServer } from './server.ts';
import { optionsFromEnv } from './settings.ts';

const server = await startServer(optionsFromEnv(process.env));
console.log(`listening on ${server.url}`);
console.log(`demo account: ${demoAccount.email} / ${demoAccount.password}`);

for (const signal of ['SIGINT', 'SIGTERM'] as const) {
	process.once(signal, () => {
		server.close().finally(() => process.exit(0));
	});
}
