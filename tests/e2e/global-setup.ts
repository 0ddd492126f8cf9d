// Starts the program's serve host once for the whole run, on a machine of its own, and hands
// its address to the tests through ORVIK_E2E_URL.
import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const root = resolve(__dirname, '../..');

function makeMachine(): { folder: string; temporary: boolean } {
  const given = process.env.ORVIK_E2E_MACHINE;
  if (given) return { folder: given, temporary: false };
  const folder = mkdtempSync(join(tmpdir(), 'orvik-e2e-machine-'));
  const generator = join(root, 'tools/make-sample-machine');
  // Without the generator an empty machine folder will do: the platform fills in the rest.
  if (existsSync(generator)) execFileSync(generator, [folder], { stdio: 'ignore' });
  return { folder, temporary: true };
}

// The first line a child prints: the serve host's address, the speed server's origin.
function firstLine(child: ChildProcess, what: string, seconds = 20): Promise<string> {
  return new Promise<string>((resolveLine, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} printed no address in ${seconds} s`)), seconds * 1000);
    child.once('exit', (code) => reject(new Error(`${what} exited with ${code}`)));
    createInterface({ input: child.stdout! }).once('line', (line) => {
      clearTimeout(timer);
      resolveLine(line.trim());
    });
  });
}

export default async function globalSetup(): Promise<() => Promise<void>> {
  const binary = process.env.ORVIK_E2E_BINARY ?? join(root, 'build/linux/orvik-cleaner');
  // The Windows program runs under Wine, in the build's prefix (its first start may set it up).
  const wine = binary.endsWith('.exe');
  const [command, args] = wine ? [join(root, 'tools/wine-run'), [binary]] : [binary, []];
  const machine = makeMachine();
  // The speed test runs against a local stand-in of the service: 100 Mbit/s down, 40 up.
  const speedBinary = join(root, 'build/linux/tests/orvik-speed-server');
  let speedServer: ChildProcess | null = null;
  let speedOrigin = 'http://127.0.0.1:9';
  if (existsSync(speedBinary)) {
    speedServer = spawn(speedBinary, ['--down', '12500000', '--up', '5000000'], { stdio: ['ignore', 'pipe', 'inherit'] });
    speedOrigin = await firstLine(speedServer, 'the speed server');
  }
  const child: ChildProcess = spawn(command, args, {
    env: {
      ...process.env,
      ORVIK_HOST: 'serve',
      ORVIK_MACHINE: machine.folder,
      ORVIK_SERVE_PORT: '',
      ORVIK_SPEED_ORIGIN: speedOrigin,
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  process.env.ORVIK_E2E_URL = await firstLine(child, 'the serve host', wine ? 90 : 20);
  process.env.ORVIK_E2E_MACHINE_FOLDER = machine.folder;
  return async () => {
    child.kill('SIGTERM');
    speedServer?.kill('SIGTERM');
    if (machine.temporary) rmSync(machine.folder, { recursive: true, force: true });
  };
}
