// Runs morva-json-eth (and the terminal simulator) as child processes for the browser test.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { freePort } from './free_port.mjs';
import { makeWaiter } from './waiting.mjs';

// A child whose standard output and error are gathered, with waits on what they say.
export function startProcess(program, args, cwd) {
    const child = spawn(program, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    const { wake, until } = makeWaiter();
    const run = { child, stdout: '', stderr: '', exit: null };
    child.stdout.on('data', (d) => {
        run.stdout += d;
        wake();
    });
    child.stderr.on('data', (d) => {
        run.stderr += d;
        wake();
    });
    child.on('exit', (code, signal) => {
        run.exit = { code, signal };
        wake();
    });
    run.waitFor = (pattern, stream = 'stderr', timeoutMs = 30000) => until(() => {
        if (run.exit !== null) {
            throw new Error(`${path.basename(program)} ended (${JSON.stringify(run.exit)}):\n` +
                run.stdout + run.stderr);
        }
        return run[stream].match(pattern) ?? false;
    }, `${pattern} from ${path.basename(program)}`, timeoutMs);
    run.stop = async () => {
        if (run.exit === null) {
            child.kill('SIGTERM');
            await until(() => run.exit !== null, 'the process to end', 10000).catch(() => {
                child.kill('SIGKILL');
            });
        }
    };
    return run;
}

// Directories made by tempDir(), removed when the test process ends.
const madeDirs = [];
process.on('exit', () => {
    for (const dir of madeDirs) {
        try {
            fs.rmSync(dir, { recursive: true, force: true, maxRetries: 3 });
        } catch {
            // a child still writing there: leave it rather than change the test's outcome
        }
    }
});

export function tempDir() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'morva-browser-'));
    madeDirs.push(dir);
    return dir;
}

// morva-json-eth against the terminal at `terminalPort`, serving HTTP on a free port, with
// further arguments `extra` (or a function of the directory it runs in that gives them);
// ready once it logs that it waits for connections.
export async function startBridge(terminalPort, extra = []) {
    const wsp = await freePort();
    const dir = tempDir();
    const more = typeof extra === 'function' ? extra(dir) : extra;
    const bridge = startProcess(process.env.MORVA_JSON_ETH,
        ['-ip', '127.0.0.1', '-port', String(terminalPort), '-wsp', String(wsp), ...more], dir);
    await bridge.waitFor(`Socket waiting connection on \\* : ${wsp}`);
    bridge.origin = `http://127.0.0.1:${wsp}`;
    bridge.dir = dir;
    // The line may come just before the listener opens: poll until it answers.
    for (let attempt = 0; ; ++attempt) {
        try {
            await fetch(bridge.origin + '/');
            break;
        } catch (error) {
            if (attempt === 100) {
                throw error;
            }
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    }
    return bridge;
}
