#!/usr/bin/env node
// Measures the built interface: the script's size (raw and brotli, as stored in the executable)
// and how soon the PC Cleaner page has rendered after the page starts loading, in headless
// Chromium. Uses the serve host on a sample machine when the program is built, otherwise a
// small stand-in server with canned replies. Prints its figures; it is not a test.
//   node bench/ui-bench.mjs [runs]
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'web/package.json'))('playwright-core');
const runs = Number(process.argv[2] ?? 7);
const dist = join(root, 'dist');

if (!existsSync(join(dist, 'index.html'))) execFileSync('npm', ['run', '--silent', 'build'], { cwd: join(root, 'web'), stdio: 'inherit' });

// Sizes.
const assets = readdirSync(join(dist, 'assets'));
for (const [label, pattern] of [['script', /^index-.*\.js$/], ['style sheet', /^index-.*\.css$/]]) {
  const name = assets.find((a) => pattern.test(a));
  const bytes = readFileSync(join(dist, 'assets', name));
  const br = zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  console.log(`${label.padEnd(12)} ${name}: ${bytes.length} bytes minified, ${br} bytes brotli` +
    (label === 'script' ? `  (goal < 204800: ${bytes.length < 204800 ? 'met' : 'MISSED'})` : ''));
}
const total = assets.reduce((s, a) => s + statSync(join(dist, 'assets', a)).size, 0);
console.log(`all assets   ${assets.length + 1} files, ${total} bytes`);

// A host to load the page from.
async function serveHost() {
  const binary = process.env.ORVIK_BINARY ?? join(root, 'build/linux/orvik-cleaner');
  if (!existsSync(binary) || process.env.ORVIK_BENCH_STUB) return null;
  const machine = mkdtempSync(join(tmpdir(), 'orvik-bench-machine-'));
  const generator = join(root, 'tools/make-sample-machine');
  if (existsSync(generator)) execFileSync(generator, [machine], { stdio: 'ignore' });
  const child = spawn(binary, [], { env: { ...process.env, ORVIK_HOST: 'serve', ORVIK_MACHINE: machine }, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error('no address from the serve host')), 20000);
    child.once('exit', (c) => fail(new Error(`serve host exited with ${c}`)));
    createInterface({ input: child.stdout }).once('line', (line) => { clearTimeout(timer); ok(line.trim()); });
  });
  return { url, label: 'serve host, sample machine', stop: () => { child.kill('SIGTERM'); rmSync(machine, { recursive: true, force: true }); } };
}

function stubHost() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf' };
  const replies = {
    get_settings: { language: 'en', closeAction: 'tray', launchStartup: false, autoUpdate: false, dupMinSize: 1048576, networkWidget: false, widgetPos: null, migrateMinSize: 209715200 },
    app_info: { version: '1.1.1', rulesVersion: '0', rulesCount: 4068, dataDir: '' },
  };
  const server = http.createServer((req, res) => {
    const u = new URL(req.url, 'http://x');
    if (u.pathname === '/ipc') {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        // Answered as the serve host answers: {"ok":true,"value":V}, and for a command it has no
        // reply for, the refusal the program gives a name that is not bound.
        const { cmd } = JSON.parse(body);
        const reply = cmd in replies ? { ok: true, value: replies[cmd] } : { ok: false, error: `Command ${cmd} not found` };
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(reply));
      });
      return;
    }
    if (u.pathname === '/events') { res.writeHead(200, { 'content-type': 'text/event-stream' }); res.write(':\n\n'); return; }
    const file = join(dist, u.pathname === '/' ? 'index.html' : u.pathname);
    if (!file.startsWith(dist) || !existsSync(file)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({
    url: `http://127.0.0.1:${server.address().port}/index.html?token=bench`,
    label: 'stand-in server',
    stop: () => { server.closeAllConnections(); server.close(); },
  })));
}

const host = (await serveHost()) ?? (await stubHost());
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
});

// Recorded in the page: when the shell first shows, and when the cleaner page has rendered
// after a press on its sidebar entry made the moment the shell appeared.
const probe = () => {
  const marks = {};
  window.__marks = marks;
  new MutationObserver(() => {
    if (!marks.shell && document.querySelector('.shell')) {
      marks.shell = performance.now();
      document.querySelector('[data-page=cleaner]').click();
    }
    if (!marks.cleaner && document.querySelector('.cleaner-page .start-scan')) {
      marks.cleaner = performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => (marks.painted = performance.now())));
    }
  }).observe(document, { childList: true, subtree: true });
};

const rows = [];
for (let i = 0; i < runs; i++) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 780 } });
  const page = await context.newPage();
  await page.addInitScript(probe);
  await page.goto(host.url);
  await page.waitForFunction(() => window.__marks && window.__marks.painted, null, { timeout: 10000 });
  rows.push(await page.evaluate(() => {
    const n = performance.getEntriesByType('navigation')[0];
    const script = performance.getEntriesByType('resource').find((r) => /index-.*\.js$/.test(r.name));
    const settings = performance.getEntriesByType('resource').filter((r) => r.name.endsWith('/ipc'))[0];
    const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
    return { ...window.__marks, fcp: fcp ? fcp.startTime : 0, html: n.responseEnd, script: script ? script.responseEnd : 0, dcl: n.domContentLoadedEventEnd, settings: settings ? settings.responseEnd : 0 };
  }));
  await context.close();
}
await browser.close();
host.stop();

const [load] = readFileSync('/proc/loadavg', 'utf8').split(' ');
console.log(`machine load average ${load} on this run`);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const f = (ms) => `${ms.toFixed(1)} ms`;
console.log(`first render (${host.label}, median of ${runs} fresh loads, from navigation start):`);
console.log(`  page received          ${f(median(rows.map((r) => r.html)))}`);
console.log(`  script received        ${f(median(rows.map((r) => r.script)))}`);
console.log(`  DOM content loaded     ${f(median(rows.map((r) => r.dcl)))}`);
console.log(`  first reply (settings) ${f(median(rows.map((r) => r.settings)))}`);
console.log(`  shell shown            ${f(median(rows.map((r) => r.shell)))}`);
console.log(`  cleaner page rendered  ${f(median(rows.map((r) => r.cleaner)))}`);
const painted = median(rows.map((r) => r.painted));
console.log(`  cleaner page after the press ${f(median(rows.map((r) => r.cleaner - r.shell)))}`);
console.log(`  first contentful paint ${f(median(rows.map((r) => r.fcp)))}`);
console.log(`  cleaner page painted   ${f(painted)}  (goal < 300 ms: ${painted < 300 ? 'met' : 'MISSED'})`);
