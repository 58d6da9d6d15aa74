// Free TCP ports for the servers the browser tests start, claimed the way the other tests
// claim theirs (outside the kernel's ephemeral range, locked in the lock file that all test
// processes share) by tests/support/ports.py: Node has no fcntl, so that script runs beside
// this process, answers a port per line asked and holds the claims until its standard input
// ends, which is when this process ends.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const portsScript = fileURLToPath(new URL('../support/ports.py', import.meta.url));

let keeper = null;
let pending = [];

// Between requests the keeper keeps neither itself nor this process alive.
function hold(referenced) {
    for (const handle of [keeper, keeper.stdin, keeper.stdout]) {
        if (referenced) {
            handle.ref();
        } else {
            handle.unref();
        }
    }
}

function startKeeper() {
    keeper = spawn('/usr/bin/python3', [portsScript], { stdio: ['pipe', 'pipe', 'inherit'] });
    let text = '';
    keeper.stdout.setEncoding('utf8');
    keeper.stdout.on('data', (data) => {
        text += data;
        for (let end; (end = text.indexOf('\n')) >= 0; text = text.slice(end + 1)) {
            pending.shift()?.resolve(Number(text.slice(0, end)));
        }
        if (pending.length === 0) {
            hold(false);
        }
    });
    const fail = (why) => {
        const failed = pending;
        pending = [];
        failed.forEach(({ reject }) => reject(new Error(`${portsScript}: ${why}`)));
    };
    keeper.on('error', (error) => fail(error.message));
    keeper.on('exit', (code, signal) => fail(`ended (${code ?? signal})`));
}

export function freePort() {
    if (keeper === null) {
        startKeeper();
    }
    return new Promise((resolve, reject) => {
        pending.push({ resolve, reject });
        hold(true);
        keeper.stdin.write('\n');
    });
}
