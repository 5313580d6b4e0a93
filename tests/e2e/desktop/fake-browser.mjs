#!/usr/bin/env node
// The "system browser" of a test profile (its .desktop entry handles http and https). It plays a
// user who consents: it loads the URL, follows the redirects (loopback addresses only) and keeps
// a record of every visit as one JSON line in $TOLVARIS_E2E_BROWSER_DIR/visits.jsonl.
// When that folder holds a file named "deny", the user declines at the consent page instead;
// when it holds "stall", the user never answers (the visit is recorded, nothing is loaded).
import { appendFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.env.TOLVARIS_E2E_BROWSER_DIR;
const maxRedirects = 5;

function record(entry) {
  if (dir) appendFileSync(join(dir, 'visits.jsonl'), `${JSON.stringify(entry)}\n`);
}

function loopback(url) {
  return url.protocol === 'http:' && ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname);
}

async function visit(start) {
  let url = new URL(start);
  if (dir && existsSync(join(dir, 'deny')) && url.pathname === '/o/oauth2/v2/auth') url.searchParams.set('deny', '1');
  const hops = [];
  for (let i = 0; ; i++) {
    // Tests reach nothing but this machine.
    if (!loopback(url)) return { url: start, hops, refused: url.href };
    const response = await fetch(url, { redirect: 'manual', signal: AbortSignal.timeout(10000) });
    hops.push({ url: url.href, status: response.status });
    const location = response.headers.get('location');
    if (response.status >= 300 && response.status < 400 && location && i < maxRedirects) {
      await response.body?.cancel();
      url = new URL(location, url);
      continue;
    }
    return { url: start, hops, status: response.status, body: await response.text() };
  }
}

const target = process.argv[2] ?? '';
if (dir && existsSync(join(dir, 'stall'))) {
  record({ url: target, stalled: true });
  process.exit(0);
}
try {
  record(await visit(target));
} catch (error) {
  record({ url: target, error: String(error) });
  process.exitCode = 1;
}
