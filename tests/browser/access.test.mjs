// Browser tills from their own origin, and the access key, in Chromium: a page served by a
// second local web server opens the bridge's "/echo" when its origin is allowed and is
// refused when not; the emulator page opened with ?key= works, without it gets 401.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { launchBrowser, outputLines } from './browser.mjs';
import { startBridge } from './bridge_process.mjs';
import { startFakeTerminal } from './fake_terminal.mjs';
import { freePort } from './free_port.mjs';

const skip = process.env.MORVA_JSON_ETH ? false : 'morva-json-eth is not built';
const key = 'Browser-Till-Key-0123456789';

// A till's page: opens the WebSocket named in its own query and shows how that went in its
// title ("open", or "closed <code>" when it never opened).
const tillPage = `<!doctype html><title>loading</title><script>
const target = new URLSearchParams(location.search).get('ws');
const socket = new WebSocket(target);
socket.onopen = () => { document.title = 'open'; };
socket.onclose = (event) => {
    if (document.title !== 'open') { document.title = 'closed ' + event.code; }
};
</script>`;

async function startPageServer() {
    const server = http.createServer((req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(tillPage);
    });
    const port = await freePort();
    await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
    return { server, port, close: () => new Promise((resolve) => server.close(resolve)) };
}

async function titleOf(page) {
    await page.waitForFunction(() => document.title !== 'loading', null, { timeout: 15000 });
    return page.title();
}

describe('pages of other origins and the access key in Chromium', { skip }, () => {
    let terminal;
    let allowedPages;
    let otherPages;
    let bridge;
    let browser;

    before(async () => {
        terminal = await startFakeTerminal();
        allowedPages = await startPageServer();
        otherPages = await startPageServer();
        bridge = await startBridge(terminal.port, (dir) => {
            const keyFile = path.join(dir, 'ecr.key');
            fs.writeFileSync(keyFile, key + '\n', { mode: 0o600 });
            return ['-allow-origin', `http://127.0.0.1:${allowedPages.port}`,
                '-key-file', keyFile];
        });
        browser = await launchBrowser();
    });
    after(async () => {
        await browser?.close();
        await bridge?.stop();
        await allowedPages?.close();
        await otherPages?.close();
        await terminal?.close();
    });

    // The till's page at `pageOrigin`, opening `wsUrl`; its title once it knows.
    async function tillAt(pageOrigin, wsUrl) {
        const context = await browser.newContext();
        try {
            const page = await context.newPage();
            await page.goto(`${pageOrigin}/?ws=${encodeURIComponent(wsUrl)}`);
            return await titleOf(page);
        } finally {
            await context.close();
        }
    }

    it('opens "/echo" from an allowed origin on another port, with the key in the URL', async () => {
        const echo = `${bridge.origin.replace('http:', 'ws:')}/echo?key=${encodeURIComponent(key)}`;
        assert.equal(await tillAt(`http://127.0.0.1:${allowedPages.port}`, echo), 'open');
        await bridge.waitFor(/read: /);
    });

    it('refuses an origin that is not allowed, and names it in the log', async () => {
        const echo = `${bridge.origin.replace('http:', 'ws:')}/echo?key=${encodeURIComponent(key)}`;
        for (const origin of [`http://127.0.0.1:${otherPages.port}`,
            `http://localhost:${allowedPages.port}`]) {
            assert.equal(await tillAt(origin, echo), 'closed 1006', origin);
            await bridge.waitFor(
                `upgrade:websocket: the request's origin is not allowed: Origin "${origin}"`);
        }
    });

    it('refuses the allowed origin without the key, with 401', async () => {
        const echo = `${bridge.origin.replace('http:', 'ws:')}/echo`;
        assert.equal(await tillAt(`http://127.0.0.1:${allowedPages.port}`, echo), 'closed 1006');
        await bridge.waitFor(/upgrade:websocket: the access key is missing/);
    });

    it('serves the emulator page with ?key= and its WebSocket opens; without it, 401', async () => {
        const context = await browser.newContext();
        try {
            const page = await context.newPage();
            const refused = await page.goto(bridge.origin + '/');
            assert.equal(refused.status(), 401);
            const wrong = await page.goto(bridge.origin + '/?key=not-the-key-at-all');
            assert.equal(wrong.status(), 401);

            const served = await page.goto(`${bridge.origin}/?key=${encodeURIComponent(key)}`);
            assert.equal(served.status(), 200);
            await page.getByRole('button', { name: 'Open', exact: true }).click();
            await page.waitForFunction(
                () => [...document.querySelectorAll('#output > div')]
                    .some((line) => line.innerText === 'OPEN'), null, { timeout: 15000 });
            // The cookie holds the key for "/echo" only, out of the page script's reach.
            assert.equal(await page.evaluate(() => document.cookie), '');
            const [cookie] = await context.cookies(bridge.origin + '/echo');
            assert.equal(cookie.name, 'morva_key');
            assert.equal(cookie.httpOnly, true);
            assert.equal(cookie.sameSite, 'Strict');
            assert.equal(cookie.path, '/echo');
            assert.deepEqual(await outputLines(page), ['OPEN']);
        } finally {
            await context.close();
        }
        assert.equal(bridge.stderr.includes(key), false);
        assert.equal(bridge.stdout.includes(key), false);
    });
});
