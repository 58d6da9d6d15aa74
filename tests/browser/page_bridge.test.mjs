// The emulator page served by morva-json-eth, in Chromium: against a fake terminal that
// records every frame, so the page's requests are checked at the terminal byte for byte,
// and against the terminal simulator.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { colors, launchBrowser, openPage, outputLines, summaryAt, waitForLines }
    from './browser.mjs';
import { startBridge, startProcess, tempDir } from './bridge_process.mjs';
import { startFakeTerminal } from './fake_terminal.mjs';
import { fieldValues } from './requests.mjs';

const screenshotDir = process.env.SCREENSHOT_DIR ?? '.';

function get(origin, pathname, host) {
    return new Promise((resolve, reject) => {
        const url = new URL(pathname, origin);
        const req = http.request({
            host: url.hostname, port: url.port, path: pathname, method: 'GET',
            headers: host === undefined ? {} : { Host: host },
        }, (res) => {
            const chunks = [];
            res.on('data', (c) => chunks.push(c));
            res.on('end', () => resolve({ status: res.statusCode, headers: res.headers,
                body: Buffer.concat(chunks).toString('utf8') }));
        });
        req.on('error', reject);
        req.end();
    });
}

async function press(page, label) {
    await page.getByRole('button', { name: label, exact: true }).click();
}

// The summary shown for the next reply: waits until `count` lines are there.
async function lineAndSummary(page, index) {
    const lines = await waitForLines(page, index + 1);
    return { line: lines[index], summary: await summaryAt(page, index) };
}

describe('emulator page served by morva-json-eth, fake terminal', {
    skip: process.env.MORVA_JSON_ETH ? false : 'morva-json-eth is not built',
}, () => {
    let terminal;
    let bridge;
    let browser;
    let tab;
    let page;
    let linkFrames;  // frames on the link before the page's first request

    before(async () => {
        terminal = await startFakeTerminal();
        bridge = await startBridge(terminal.port);
        browser = await launchBrowser();
        tab = await openPage(browser, bridge.origin);
        page = tab.page;
        await page.goto(bridge.origin + '/');
        linkFrames = terminal.state.frames.length;
    });
    after(async () => {
        if (page) {
            await page.screenshot({ path: path.join(screenshotDir, 'page-bridge.png'),
                fullPage: true });
        }
        await browser?.close();
        await bridge?.stop();
        await terminal?.close();
    });

    async function frameFor(label) {
        const count = terminal.state.frames.length;
        await press(page, label);
        return (await terminal.frameAfter(count)).toString('utf8');
    }

    it('serves the same page on every path but "/echo", for the request\'s Host', async () => {
        const root = await get(bridge.origin, '/');
        assert.equal(root.status, 200);
        assert.equal(root.headers['content-type'], 'text/html; charset=utf-8');
        assert.ok(root.body.includes(`var wsUrl = "ws://127.0.0.1:${new URL(bridge.origin).port}/echo";`));
        for (const other of ['/index.html', '/echo/x', '/a/b?c=d']) {
            assert.equal((await get(bridge.origin, other)).body, root.body, other);
        }
        const named = await get(bridge.origin, '/', 'kassa.local:8080');
        assert.ok(named.body.includes('var wsUrl = "ws://kassa.local:8080/echo";'));
        const hostile = await get(bridge.origin, '/', 'x"</script><!--');
        assert.ok(hostile.body.includes(
            'var wsUrl = "ws://x\\u0022\\u003c/script\\u003e\\u003c!--/echo";'));
    });

    it('loads nothing from anywhere else and shows the three columns', async () => {
        assert.equal(await page.title(), 'Эмулятор кассового аппарата');
        const headings = await page.$$eval('h3', (hs) => hs.map((h) => h.innerText));
        assert.deepEqual(headings.slice(1), ['Параметры', 'Методы', 'Сервисы', 'Данные']);
        assert.deepEqual(tab.requests, [bridge.origin + '/']);
        assert.deepEqual(tab.foreign, []);
    });

    it('"Open" shows "OPEN"', async () => {
        await press(page, 'Open');
        assert.deepEqual(await waitForLines(page, 1), ['OPEN']);
    });

    it('"Ping Device" reaches the terminal and its answer shows as "Устройство подключено"',
        async () => {
            assert.equal(await frameFor('Ping Device'), '{"method":"PingDevice","step":0}\0');
            const shown = await lineAndSummary(page, 2);
            assert.equal(shown.line, 'Устройство подключено');
            assert.deepEqual(shown.summary, { text: 'Устройство подключено', className: '',
                color: colors.blue });
            assert.ok((await outputLines(page))[1].startsWith(
                'RESPONSE: {"method":"PingDevice","step":0,"params":{"code":"00"'));
        });

    it('"Purchase" with "Use facepay" unticked sends "facepay":"false"', async () => {
        for (const [field, value] of Object.entries(fieldValues)) {
            await page.fill('#' + field, value);
        }
        await page.setChecked('#facepay', false);
        assert.equal(await frameFor('Purchase'), '{"method":"Purchase","step":0,"params":' +
            '{"amount":"1000","discount":"15","facepay":"false","merchantId":"7"}}\0');
        await page.setChecked('#facepay', true);
        assert.equal(await frameFor('Purchase'), '{"method":"Purchase","step":0,"params":' +
            '{"amount":"1000","discount":"15","facepay":"true","merchantId":"7"}}\0');
    });

    it('writes the frames of buttons of each kind exactly', async () => {
        const cases = [
            ['Firmware', '{"method":"GetTerminalInfo","step":0}'],
            ['CheckConnection', '{"method":"CheckConnection","step":0}'],
            // The bridge sends GetBalance without parameters, whatever the page gives it.
            ['Balance', '{"method":"GetBalance","step":0}'],
            ['Refund', '{"method":"Refund","step":0,"params":{"amount":"1000","discount":"15",' +
                '"merchantId":"7","rrn":"RRN-42"}}'],
            ['Cashback', '{"method":"Cashback","step":0,"params":{"amount":"1000",' +
                '"amountCash":"200","merchantId":"7"}}'],
            ['Cash Advance', '{"method":"CashAdvance","step":0,"params":{' +
                '"accountNumber":"40817810","amount":"1000","currencyCode":"643",' +
                '"merchantId":"7"}}'],
            ['PrintReceiptNum', '{"method":"PrintReceiptNum","step":0,"params":' +
                '{"invoiceNumber":"000123","prnFlag":"1"}}'],
            ['Identify', '{"method":"ServiceMessage","step":0,"params":{"msgType":"identify"}}'],
            ['GetLastStatMsgDescription', '{"method":"ServiceMessage","step":0,"params":' +
                '{"msgType":"getLastStatMsgDescription"}}'],
            ['INTERRUPT', '{"method":"ServiceMessage","step":0,"params":{"msgType":"interrupt"}}'],
        ];
        for (const [label, frame] of cases) {
            assert.equal(await frameFor(label), frame + '\0', label);
        }
    });

    it('writes the services menu\'s frames exactly', async () => {
        const cases = [
            ['Универсальный сервис', '{"method":"ServiceGeneric","step":0,"params":{' +
                '"amount":"1000","merchantId":"7",' +
                '"param":"custom \\"quoted\\" \\u003cx\\u003e \\u0026 \\\\ касса","srvNum":"44"}}'],
            ['Сервисный возврат (054)', '{"method":"ServiceRefund","step":0,"params":' +
                '{"amount":"1000","rrn":"RRN-42"}}'],
            // The bridge admits "merchantId" for ServicePbP too; the page does not send it.
            ['Оплата частями (046)', '{"method":"ServicePbP","step":0,"params":' +
                '{"amount":"1000","amountOfParts":"3","merchantId":""}}'],
            ['Частичный возврат мгновенной рассрочки по акции (047)',
                '{"method":"ServicePartlyRefPbIAct","step":0,"params":' +
                '{"agreementNum":"AG-9","amount":"1000"}}'],
        ];
        for (const [label, frame] of cases) {
            const count = terminal.state.frames.length;
            await page.click('#services');
            await page.getByRole('link', { name: label, exact: true }).click();
            assert.equal((await terminal.frameAfter(count)).toString('utf8'), frame + '\0',
                label);
        }
    });

    it('"Print HTML" and "Send custom JSON" write the text area as they should', async () => {
        await page.fill('#formControlTextarea', '<p class="x">Чек & итог</p>\n<b>2</b>');
        assert.equal(await frameFor('Print HTML'), '{"method":"PrintHTML","step":0,"params":' +
            '{"html":"<p class=\\"x\\">Чек & итог</p>\\n<b>2</b>"}}\n\0');
        await page.fill('#formControlTextarea', '{ "method": "Purchase",\n "step": 0 }');
        assert.equal(await frameFor('Send custom JSON'), '{"method":"Purchase","step":0}\0');
    });

    it('"DEBUG" twice shows debugOn, then debugOff, and writes nothing to the terminal',
        async () => {
            const count = terminal.state.frames.length;
            for (const state of ['debugOn', 'debugOff']) {
                const lines = (await outputLines(page)).length;
                await press(page, 'DEBUG');
                const reply = '{"method":"ServiceMessage","step":0,"params":{"msgType":"' +
                    state + '"},"error":false,"errorDescription":""}';
                assert.deepEqual(await waitForLines(page, lines + 2).then((l) => l.slice(lines)),
                    ['RESPONSE: ' + reply, 'Service Message: ' + state]);
                assert.deepEqual(await summaryAt(page, lines + 1), {
                    text: 'Service Message: ' + state, className: 'notify',
                    color: colors.orange });
            }
            const lines = (await outputLines(page)).length;
            assert.equal(await frameFor('Ping Device'), '{"method":"PingDevice","step":0}\0');
            assert.equal(terminal.state.frames.length, count + 1);
            assert.equal((await waitForLines(page, lines + 2))[lines + 1], 'Устройство подключено');
        });

    it('shows a terminal message holding markup literally', async () => {
        const markup = '<img src=x onerror="window.__injected=1"><b>BUSY!</b><i>x</i>&amp;';
        const lines = (await outputLines(page)).length;
        terminal.push(markup);
        terminal.push('after the markup');
        const shown = await waitForLines(page, lines + 2);
        assert.deepEqual(shown.slice(lines), ['RESPONSE: ' + markup, 'RESPONSE: after the markup']);
        assert.equal(await page.$$eval('#output img, #output i', (found) => found.length), 0);
        assert.equal(await page.evaluate(() => window.__injected), undefined);
        assert.deepEqual(tab.pageErrors, []);
        assert.deepEqual(tab.foreign, []);
    });

    it('the frames before the page\'s requests were the start-up\'s only', () => {
        assert.ok(linkFrames >= 3);  // probe (two pieces) and identify
    });
});

// The simulator with these arguments, morva-json-eth in front of it and the page open in
// Chromium, for the tests of a describe block; `run.page` once they start.
function withSimulator(simArgs, dir, screenshot) {
    const run = {};
    before(async () => {
        run.sim = startProcess(process.env.MORVA_TERM_SIM,
            ['--listen', '127.0.0.1:0', '--card-delay-ms', '50', ...simArgs], dir);
        const [, port] = await run.sim.waitFor(/listening on 127\.0\.0\.1:(\d+)/, 'stdout');
        run.bridge = await startBridge(Number(port));
        run.browser = await launchBrowser();
        const tab = await openPage(run.browser, run.bridge.origin);
        run.page = tab.page;
        await run.page.goto(run.bridge.origin + '/');
    });
    after(async () => {
        if (run.page) {
            await run.page.screenshot({ path: path.join(screenshotDir, screenshot),
                fullPage: true });
        }
        await run.browser?.close();
        await run.bridge?.stop();
        await run.sim?.stop();
    });
    return run;
}

describe('emulator page served by morva-json-eth, terminal simulator', {
    skip: process.env.MORVA_JSON_ETH && process.env.MORVA_TERM_SIM ? false
        : 'morva-json-eth or morva-term-sim is not built',
}, () => {
    const dir = tempDir();
    const frameLog = path.join(dir, 'frames.log');
    const run = withSimulator(['--log', frameLog], dir, 'page-simulator.png');

    it('opens, pings, buys without facepay and switches debug on and off', async () => {
        const { page } = run;
        await press(page, 'Open');
        assert.deepEqual(await waitForLines(page, 1), ['OPEN']);

        await press(page, 'Ping Device');
        assert.equal((await lineAndSummary(page, 2)).line, 'Устройство подключено');

        await page.fill('#amount', '250');
        await page.fill('#discount', '0');
        await page.fill('#merchantId', '1');
        await page.setChecked('#facepay', false);
        await press(page, 'Purchase');
        await page.waitForFunction(() => [...document.querySelectorAll('#output b')]
            .some((b) => b.innerText.startsWith('Amount: ')));
        const frames = fs.readFileSync(frameLog, 'utf8');
        assert.ok(frames.includes('"facepay":"false"'), frames);

        for (const state of ['debugOn', 'debugOff']) {
            await press(page, 'DEBUG');
            await page.waitForFunction((s) => [...document.querySelectorAll('#output b.notify')]
                .some((b) => b.innerText === 'Service Message: ' + s), state);
        }
    });
});

describe('emulator page served by morva-json-eth, simulator with the decline scenario', {
    skip: process.env.MORVA_JSON_ETH && process.env.MORVA_TERM_SIM ? false
        : 'morva-json-eth or morva-term-sim is not built',
}, () => {
    const run = withSimulator(
        ['--scenario', path.join(process.env.MORVA_SCENARIO_DIR ?? '.', 'decline.json')],
        tempDir(), 'page-decline.png');

    it('shows the terminal\'s decline of a purchase', async () => {
        const { page } = run;
        await press(page, 'Open');
        assert.deepEqual(await waitForLines(page, 1), ['OPEN']);
        await page.fill('#amount', '250');
        await press(page, 'Purchase');
        const lines = await waitForLines(page, 2);
        assert.equal(lines[1], 'RESPONSE: {"method":"Purchase","step":0,"params":' +
            '{"responseCode":"0051"},"error":true,"errorDescription":"insufficient funds"}');
    });
});
