// Installing the program: make install into a temporary prefix (with DESTDIR, and straight into
// a prefix), make uninstall, and the Debian package of make package. Needs the release build
// (make release) and the stand-in build (make shell); make test-install runs both first.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { after, describe, test } from 'node:test';

const root = resolve(import.meta.dirname, '../..');
const releaseBuild = resolve(root, process.env.TOLVARIS_RELEASE_BUILD ?? 'build-release');
const standinBuild = resolve(root, process.env.TOLVARIS_STANDIN_BUILD ?? 'build');
const appId = 'com.brevanostile.client';

// What the install rules put below a prefix.
const expectedFiles = [
  'bin/tolvaris',
  `share/applications/${appId}.desktop`,
  `share/icons/hicolor/128x128/apps/${appId}.png`,
  `share/icons/hicolor/128x128@2/apps/${appId}.png`,
  `share/icons/hicolor/32x32/apps/${appId}.png`,
];
const iconSizes = { '32x32': 32, '128x128': 128, '128x128@2': 256 };

const scratch = [];
function tempDir(name = 'tolvaris-install-') {
  const dir = mkdtempSync(join(tmpdir(), name));
  scratch.push(dir);
  return dir;
}
after(() => {
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { cwd: root, encoding: 'utf8', ...options });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}:\n${result.stdout}\n${result.stderr}`);
  return result.stdout;
}

const make = (target, vars = {}, env = {}) =>
  run('make', ['--no-print-directory', '-s', target,
    ...Object.entries({ RELEASE_BUILD: releaseBuild, ...vars }).map(([k, v]) => `${k}=${v}`)], {
    env: { ...process.env, ...env },
  });

// Every file below `dir`, relative to it, sorted.
function filesBelow(dir) {
  const out = [];
  const walk = (at) => {
    for (const entry of readdirSync(at, { withFileTypes: true })) {
      const path = join(at, entry.name);
      if (entry.isDirectory()) walk(path);
      else out.push(relative(dir, path));
    }
  };
  if (existsSync(dir)) walk(dir);
  return out.sort();
}

function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG', file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

function entryFields(file) {
  return Object.fromEntries(readFileSync(file, 'utf8').split('\n').filter((l) => l.includes('=')).map((l) => {
    const at = l.indexOf('=');
    return [l.slice(0, at), l.slice(at + 1)];
  }));
}

// desktop-file-validate's findings (errors, warnings and hints alike); empty when it has none.
function validate(file) {
  const result = spawnSync('desktop-file-validate', [file], { encoding: 'utf8' });
  return { status: result.status, findings: (result.stdout + result.stderr).trim() };
}

describe('make install', () => {
  test('with DESTDIR puts the release program, its entry and its icons where the rules say', () => {
    const destdir = tempDir();
    const output = make('install', { DESTDIR: destdir, PREFIX: '/usr/local' });
    assert.match(output, /run update-desktop-database \/usr\/local\/share\/applications on the target system/);
    const prefix = join(destdir, 'usr/local');
    assert.deepEqual(filesBelow(destdir), expectedFiles.map((f) => `usr/local/${f}`).sort());

    assert.ok(statSync(join(prefix, 'bin/tolvaris')).mode & 0o111, 'the program is executable');
    // The release program: nothing of the stand-in service is compiled in.
    assert.ok(!readFileSync(join(prefix, 'bin/tolvaris')).includes('127.0.0.1:8787'));
    for (const [folder, pixels] of Object.entries(iconSizes))
      assert.deepEqual(pngSize(join(prefix, `share/icons/hicolor/${folder}/apps/${appId}.png`)), [pixels, pixels], folder);

    const entry = join(prefix, `share/applications/${appId}.desktop`);
    assert.deepEqual(validate(entry), { status: 0, findings: '' });
    const fields = entryFields(entry);
    assert.equal(fields.Type, 'Application');
    assert.equal(fields.Name, 'Tolvaris');
    assert.equal(fields.Exec, '/usr/local/bin/tolvaris %u'); // where the program runs, not DESTDIR
    assert.equal(fields.MimeType, 'x-scheme-handler/tolvaris;');
    assert.equal(fields.Icon, appId);
    assert.equal(fields.StartupWMClass, 'Tolvaris'); // GTK's class of the window, from the program name
    assert.match(fields.Categories, /(^|;)Telephony;/);

    // make uninstall removes what was installed and nothing else.
    const foreign = join(prefix, 'share/applications/other.desktop');
    writeFileSync(foreign, '[Desktop Entry]\n');
    make('uninstall', { DESTDIR: destdir }, { DESTDIR: destdir });
    assert.deepEqual(filesBelow(destdir), ['usr/local/share/applications/other.desktop']);
  });

  test('straight into a prefix registers the tolvaris link handler, and uninstalling withdraws it', () => {
    // A prefix with a blank in its path: the entry quotes the program.
    const prefix = join(tempDir('tolvaris install '), 'local');
    const output = make('install', { PREFIX: prefix });
    assert.match(output, /Updating the desktop database/);
    const applications = join(prefix, 'share/applications');
    const entry = join(applications, `${appId}.desktop`);
    assert.deepEqual(validate(entry), { status: 0, findings: '' });
    assert.equal(entryFields(entry).Exec, `"${prefix}/bin/tolvaris" %u`);
    const cache = readFileSync(join(applications, 'mimeinfo.cache'), 'utf8');
    assert.match(cache, new RegExp(`^x-scheme-handler/tolvaris=${appId}\\.desktop;$`, 'm'));

    make('uninstall');
    assert.ok(!existsSync(entry));
    assert.ok(!existsSync(join(prefix, 'bin/tolvaris')));
    assert.doesNotMatch(readFileSync(join(applications, 'mimeinfo.cache'), 'utf8'), /tolvaris/);
  });
});

// The Debian package a library file belongs to (merged /usr: dpkg may know it by either path).
function ownerOf(path) {
  for (const candidate of new Set([path, realpathSync(path), path.replace(/^\/usr\//, '/'), `/usr${path}`])) {
    const result = spawnSync('dpkg', ['-S', candidate], { encoding: 'utf8' });
    if (result.status === 0) return result.stdout.split(':')[0];
  }
  assert.fail(`no package holds ${path}`);
}

describe('make package', () => {
  const fields = (deb, ...names) => run('dpkg-deb', ['--field', deb, ...names]);
  const debFiles = (deb) => run('dpkg-deb', ['--contents', deb]).split('\n').filter((l) => l.startsWith('-'))
    .map((l) => l.split(/\s+/).at(-1).replace(/^\.\//, '')).sort();

  test('builds a Debian package of the release program with the dependencies it links', () => {
    make('package');
    const deb = join(releaseBuild, 'tolvaris_1.0.0_amd64.deb');
    assert.ok(existsSync(deb));
    const info = run('dpkg-deb', ['--info', deb]);
    assert.match(info, /^ Package: tolvaris$/m);
    assert.match(info, /^ Version: 1\.0\.0$/m);
    assert.deepEqual(debFiles(deb), expectedFiles.map((f) => `usr/${f}`).sort());

    // Depends names the package of every shared library the program needs, and only run-time ones.
    const depends = fields(deb, 'Depends').trim().split(/,\s*/).map((d) => d.split(' ')[0]);
    assert.ok(depends.every((name) => !name.endsWith('-dev')), depends.join(', '));
    const needed = execFileSync('readelf', ['-d', join(releaseBuild, 'shell/tolvaris')], { encoding: 'utf8' })
      .split('\n').map((l) => /\(NEEDED\).*\[(.+)\]/.exec(l)?.[1]).filter(Boolean);
    assert.ok(needed.includes('libwebkit2gtk-4.1.so.0'), needed.join(', '));
    const ldd = execFileSync('ldd', [join(releaseBuild, 'shell/tolvaris')], { encoding: 'utf8' });
    for (const soname of needed) {
      const path = new RegExp(`^\\s*${soname.replace(/[.+]/g, '\\$&')} => (\\S+)`, 'm').exec(ldd)?.[1];
      assert.ok(path, `${soname} resolves`);
      const owner = ownerOf(path);
      assert.ok(depends.includes(owner), `${soname} (${owner}) is in Depends: ${depends.join(', ')}`);
    }
  });

  test('a package of a stand-in build says so in its version', () => {
    const out = tempDir();
    run('cpack', ['-G', 'DEB', '-B', out, '--config', join(standinBuild, 'CPackConfig.cmake')]);
    const [deb] = readdirSync(out).filter((name) => name.endsWith('.deb'));
    assert.equal(deb, 'tolvaris_1.0.0~standin_amd64.deb');
    assert.equal(fields(join(out, deb), 'Version').trim(), '1.0.0~standin');
  });
});
