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

export default async function globalSetup(): Promise<() => Promise<void>> {
  const binary = process.env.ORVIK_E2E_BINARY ?? join(root, 'build/linux/orvik-cleaner');
  // The Windows program runs under Wine, in the build's prefix (its first start may set it up).
  const wine = binary.endsWith('.exe');
  const [command, args] = wine ? [join(root, 'tools/wine-run'), [binary]] : [binary, []];
  const machine = makeMachine();
  const child: ChildProcess = spawn(command, args, {
    env: { ...process.env, ORVIK_HOST: 'serve', ORVIK_MACHINE: machine.folder, ORVIK_SERVE_PORT: '' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise<string>((resolveUrl, reject) => {
    const seconds = wine ? 90 : 20;
    const timer = setTimeout(() => reject(new Error(`the serve host printed no address in ${seconds} s`)), seconds * 1000);
    child.once('exit', (code) => reject(new Error(`the serve host exited with ${code}`)));
    createInterface({ input: child.stdout! }).once('line', (line) => {
      clearTimeout(timer);
      resolveUrl(line.trim());
    });
  });
  process.env.ORVIK_E2E_URL = url;
  return async () => {
    child.kill('SIGTERM');
    if (machine.temporary) rmSync(machine.folder, { recursive: true, force: true });
  };
}
