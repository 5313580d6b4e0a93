// Bundles a browser entry of the interface's sound modules into one script for a page.
import { build } from 'esbuild';

export async function bundle(entry: string): Promise<string> {
	const result = await build({ entryPoints: [entry], bundle: true, write: false, format: 'iife', target: 'es2022', logLevel: 'warning' });
	return result.outputFiles[0].text;
}
