// The emulator page in Chromium against a stand-in for the bridge: what each button and
// menu entry sends, byte for byte, and what the page shows for what it receives.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import vm from 'node:vm';

import { colors, launchBrowser, openPage, outputLines, summaryAt, waitForLines }
    from './browser.mjs';
import { buttons, expectedRequest, fieldValues, serviceCodes, services } from './requests.mjs';
import { renderHome, startStandIn } from './stand_in.mjs';

describe('WebSocket URL in the page script', () => {
    // The literal is read back by a JavaScript engine: whatever the Host, it is one string
    // holding exactly "ws://" + Host + "/echo", and the rest of the line is untouched.
    const hosts = [
        '127.0.0.1:3000',
        '[::1]:3000',
        '";alert(1);//',
        "'</script><script>alert(1)</script>",
        '<!--<script>',
        'back\\slash\\',
        'line\nfeed\rreturn\u2028sep\u2029para',
        '\u0001\u001f\u007f',  // argv cannot carry NUL; the unit tests cover it
        'касса №1 😀',
        '`${alert(1)}`',
    ];
    for (const host of hosts) {
        it(`keeps ${JSON.stringify(host)} inside the string`, () => {
            const page = renderHome(host).toString('utf8');
            const start = page.indexOf('var wsUrl = ');
            const line = page.slice(start, page.indexOf('\n', start));
            const value = vm.runInNewContext(line + '; wsUrl');
            assert.equal(value, 'ws://' + host + '/echo');
            assert.equal(page.split('<script').length, renderHome('x').toString().split('<script').length);
        });
    }
});

describe('emulator page against a stand-in bridge', () => {
    let browser;
    let standIn;
    let tab;
    let page;

    before(async () => {
        browser = await launchBrowser();
        standIn = await startStandIn();
        tab = await openPage(browser, standIn.origin);
        page = tab.page;
        await page.goto(standIn.origin + '/');
    });
    after(async () => {
        if (tab) {
            const dir = process.env.SCREENSHOT_DIR ?? '.';
            await page.screenshot({ path: path.join(dir, 'page-stand-in.png'), fullPage: true });
        }
        await browser?.close();
        await standIn?.close();
    });

    // Sends a known text from the "bridge" after `text`, so that the page is known to have
    // handled `text` once that marker line shows.
    async function deliver(text) {
        const start = (await outputLines(page)).length;
        standIn.current().send(text);
        const marker = `marker ${start}`;
        standIn.current().send(marker);
        await page.waitForFunction((m) => [...document.querySelectorAll('#output > div')]
            .some((d) => d.innerText === 'RESPONSE: ' + m), marker);
        const lines = await outputLines(page);
        const added = [];
        for (let i = start; i < lines.length - 1; ++i) {
            added.push({ line: lines[i], summary: await summaryAt(page, i) });
        }
        return added;
    }

    it('loads everything from its own host and shows the three columns', async () => {
        assert.equal(await page.title(), 'Эмулятор кассового аппарата');
        const headings = await page.$$eval('h3', (hs) => hs.map((h) => h.innerText));
        assert.deepEqual(headings, ['Эмулятор кассового аппарата', 'Параметры', 'Методы',
            'Сервисы', 'Данные']);
        assert.equal(await page.$eval('h1', (h) => h.innerText), 'Generic PoS driver');
        assert.ok((await page.innerText('body')).includes('Dravenko ECR JSON protocol'));
        assert.equal(await page.evaluate(() => jQuery.fn.jquery), '2.1.4');
        assert.equal(await page.evaluate(() => jQuery.fn.tooltip.Constructor.VERSION), '3.3.5');
        // Bootstrap's grid is in force: the three columns stand side by side, left to right.
        const boxes = await page.$$eval('.row:nth-of-type(2) > div',
            (cols) => cols.map((c) => c.getBoundingClientRect().toJSON()));
        assert.equal(boxes.length, 3);
        assert.ok(boxes[0].right <= boxes[1].left + 1 && boxes[1].right <= boxes[2].left + 1);
        assert.ok(boxes[0].width < boxes[2].width && boxes[1].width < boxes[2].width);
        assert.deepEqual(tab.foreign, []);
        assert.deepEqual(tab.requests, [standIn.origin + '/']);
        assert.deepEqual(tab.pageErrors, []);
    });

    it('has the fields and labels of the parameter form, in order', async () => {
        const form = await page.$$eval('#params label', (labels) => labels.map((l) => [
            l.innerText.trim(), (l.control ?? l.querySelector('input')).id]));
        assert.deepEqual(form, [
            ['Amount', 'amount'], ['Use facepay', 'facepay'], ['Discount', 'discount'],
            ['AmountCash', 'amountCash'], ['MerchantId', 'merchantId'],
            ['Invoice number', 'invoiceNumber'], ['PrnFlag', 'prnFlag'], ['RRN', 'rrn'],
            ['Amount of parts', 'parts'], ['Agreement number', 'agrNum'],
            ['Service number', 'srvNum'], ['Generic Service parameter', 'customField'],
            ['Currency code', 'currencyCode'], ['Account number', 'accountNumber'],
            ['Custom JSON', 'formControlTextarea']]);
        assert.equal(await page.$eval('#facepay', (e) => e.type), 'checkbox');
        assert.equal(await page.$eval('#formControlTextarea', (e) => e.tagName + e.rows),
            'TEXTAREA3');
    });

    it('has the buttons and the services menu, in order', async () => {
        const labels = await page.$$eval('.col-md-3 > button', (bs) => bs.map((b) => b.innerText));
        assert.deepEqual(labels, ['Open', 'Close', ...buttons.slice(0, 23).map((b) => b[0]),
            'Print HTML', 'Send custom JSON', 'DEBUG', 'INTERRUPT']);
        assert.equal((await page.innerText('#services')).trim(), 'Выберите сервис');
        const menu = await page.$$eval('.dropdown-menu > li',
            (items) => items.map((li) => li.className === 'divider' ? '--' : li.innerText));
        assert.deepEqual(menu, [...services.slice(0, 13).map((s) => s[0]), '--',
            'Универсальный сервис']);
        menu.slice(0, 13).forEach((label, i) => assert.ok(label.endsWith(` (${serviceCodes[i]})`)));
    });

    it('sends nothing and shows nothing before "Open"', async () => {
        await page.getByRole('button', { name: 'Ping Device', exact: true }).click();
        await page.getByRole('button', { name: 'Send custom JSON', exact: true }).click();
        await page.getByRole('button', { name: 'DEBUG', exact: true }).click();
        await page.click('#services');
        await page.getByRole('link', { name: 'Универсальный сервис' }).click();
        assert.deepEqual(await outputLines(page), []);
        assert.deepEqual(standIn.state.upgrades, []);
        assert.deepEqual(tab.consoleLines, []);
    });

    it('"Open" connects once and shows "OPEN"', async () => {
        await page.getByRole('button', { name: 'Open', exact: true }).click();
        assert.deepEqual(await waitForLines(page, 1), ['OPEN']);
        await page.getByRole('button', { name: 'Open', exact: true }).click();
        await page.getByRole('button', { name: 'Ping Device', exact: true }).click();
        assert.equal(await standIn.messageAfter(0), '{"method":"PingDevice","step":0}');
        assert.deepEqual(standIn.state.upgrades, ['/echo']);
        assert.deepEqual(await outputLines(page), ['OPEN']);
    });

    it('sends each button\'s request with the form\'s values, keys in order', async () => {
        for (const [field, value] of Object.entries(fieldValues)) {
            await page.fill('#' + field, value);
        }
        for (const [label, method, params] of buttons) {
            const count = standIn.state.messages.length;
            await page.getByRole('button', { name: label, exact: true }).click();
            assert.equal(await standIn.messageAfter(count), expectedRequest(method, params),
                label);
        }
        assert.deepEqual(await outputLines(page), ['OPEN']);
    });

    it('sends "facepay" as "true" when ticked and "false" when not', async () => {
        const purchase = buttons.find((b) => b[0] === 'Purchase');
        for (const ticked of [true, false]) {
            await page.setChecked('#facepay', ticked);
            const count = standIn.state.messages.length;
            await page.getByRole('button', { name: 'Purchase', exact: true }).click();
            assert.equal(await standIn.messageAfter(count),
                expectedRequest('Purchase', purchase[2], fieldValues, ticked));
        }
    });

    it('sends each services menu entry\'s request', async () => {
        for (const [label, method, params] of services) {
            const count = standIn.state.messages.length;
            await page.click('#services');
            await page.getByRole('link', { name: label, exact: true }).click();
            assert.equal(await standIn.messageAfter(count), expectedRequest(method, params),
                label);
        }
        assert.equal(new URL(page.url()).hash, '');
    });

    it('"Print HTML" sends the text area unchanged and logs it', async () => {
        const html = '<p class="x">Чек & "итог"</p>\n<b>2</b>\t\\';
        await page.fill('#formControlTextarea', html);
        const count = standIn.state.messages.length;
        tab.consoleLines.length = 0;
        await page.getByRole('button', { name: 'Print HTML', exact: true }).click();
        const request = '{"method":"PrintHTML","step":0,"params":{"html":' +
            JSON.stringify(html) + '}}';
        assert.equal(await standIn.messageAfter(count), request);
        assert.deepEqual(tab.consoleLines, ['HTML: ' + html, 'JSON: ' + request]);
    });

    it('"Send custom JSON" sends the text area compacted, or nothing when it is no JSON',
        async () => {
            await page.fill('#formControlTextarea',
                '{ "method": "Purchase",\n  "step": 0, "params": {"amount": "5"} }');
            let count = standIn.state.messages.length;
            tab.consoleLines.length = 0;
            await page.getByRole('button', { name: 'Send custom JSON', exact: true }).click();
            const request = '{"method":"CustomJSON","data":' +
                JSON.stringify('{"method":"Purchase","step":0,"params":{"amount":"5"}}') + '}';
            assert.equal(await standIn.messageAfter(count), request);
            assert.deepEqual(tab.consoleLines, ['JSON: ' + request]);

            await page.fill('#formControlTextarea', '{"method": "Purchase",');
            count = standIn.state.messages.length;
            await page.getByRole('button', { name: 'Send custom JSON', exact: true }).click();
            await page.getByRole('button', { name: 'Ping Device', exact: true }).click();
            assert.equal(await standIn.messageAfter(count), '{"method":"PingDevice","step":0}');
            assert.deepEqual(await outputLines(page), ['OPEN']);
            assert.deepEqual(tab.pageErrors, []);
        });

    it('summarises each reply method as its table says', async () => {
        const p = {
            amount: 'A1', discount: 'D2', invoiceNumber: 'I3', merchant: 'M4', rrn: 'R5',
            responseCode: 'C6', code: 'K7', track1: 'T1', track2: 'T2', track3: 'T3', hash: 'H',
            version: 'V8', balance: 'B9', receipt: 'line1\nline2', amountCash: 'AC',
            amountOfParts: 'P3', agreementNum: 'AG', param: 'PX', msgType: 'debugOn',
        };
        const reply = (method, params = p) => JSON.stringify({ method, step: 0, params });
        const blue = (text) => ({ text, className: '', color: colors.blue });
        const cases = [
            ['ServiceMessage', { text: 'Service Message: debugOn', className: 'notify',
                color: colors.orange }],
            ...['Purchase', 'Refund'].map((m) => [m,
                blue('Amount: A1\nDiscount: D2\nInvoiceNum: I3\nMerchant: M4\nrrn: R5')]),
            ...['Withdrawal', 'WithdrawalPartly', 'ServiceRefund'].map((m) => [m,
                blue('Amount: A1\nInvoiceNum: I3\nMerchant: M4\nrrn: R5\nResponse code: C6')]),
            ['CheckConnection', blue('Response code: K7')],
            ...['ReadCardBank', 'ReadCardDiscount'].map((m) => [m,
                blue('Track1: T1\nTrack2: T2\nTrack3: T3\nHash: H')]),
            ['GetTerminalInfo', blue('Firmware: V8')],
            ['GetBalance', blue('Balance: B9')],
            ...['Verify', 'VerifyCopy', 'Audit', 'PrintReceiptNum'].map((m) => [m,
                blue('Response code: C6\nReceipt: line1\nline2')]),
            ['PrintBatchJournal', blue('responseCode: C6\nReceipt: line1\nline2')],
            ['Cashback', blue('Amount: A1\nCashback: AC\nInvoiceNum: I3\nMerchant: M4\nrrn: R5')],
            ...['ServicePbP', 'ServicePbPperiod', 'ServiceInstantPbI', 'ServicePbIAct'].map(
                (m) => [m, blue('Amount: A1\nAmountOfParts: P3\nResponse code: C6')]),
            ...['ServiceRefPbPperiod', 'ServicePartlyRefPbPperiod', 'ServiceRefPbP',
                'ServicePartlyRefPbP', 'ServiceRefPbI', 'ServicePartlyRefPbI',
                'ServiceRefPbIAct', 'ServicePartlyRefPbIAct'].map(
                (m) => [m, blue('Amount: A1\nAgreementNum: AG\nResponse code: C6')]),
            ['ServiceGeneric', blue('Amount: A1\nCustom parameter: PX\nResponse code: C6')],
        ];
        for (const [method, summary] of cases) {
            const text = reply(method);
            assert.deepEqual(await deliver(text), [
                { line: 'RESPONSE: ' + text, summary: null },
                { line: summary.text, summary }], method);
        }
    });

    it('shows missing reply parameters as "undefined"', async () => {
        const text = '{"method":"Purchase","params":{"amount":"100"}}';
        const [, entry] = await deliver(text);
        assert.equal(entry.line, 'Amount: 100\nDiscount: undefined\nInvoiceNum: undefined\n' +
            'Merchant: undefined\nrrn: undefined');
    });

    it('judges PingDevice replies by "code" and "responseCode"', async () => {
        const cases = [
            [{ code: '00', responseCode: '0000' }, 'Устройство подключено', '', colors.blue],
            [{ code: '0', responseCode: '0000' }, 'Устройство не доступно', 'err', colors.red],
            [{ code: '00', responseCode: '00' }, 'Устройство не доступно', 'err', colors.red],
            [{}, 'Устройство не доступно', 'err', colors.red],
        ];
        for (const [params, text, className, color] of cases) {
            const reply = JSON.stringify({ method: 'PingDevice', step: 0, params });
            const [, entry] = await deliver(reply);
            assert.deepEqual(entry.summary, { text, className, color }, reply);
        }
    });

    it('adds no summary where there is nothing to summarise', async () => {
        for (const text of ['not json', '{"method":"Purchase"}', '{"params":{"amount":"1"}}',
            '{"method":"Purchase","params":null}', '{"method":"Purchase","params":"x"}',
            '{"method":"Unknown","params":{}}', '{"method":"toString","params":{}}',
            '[1,2]', 'null', '"<b>BUSY!</b>"', '{"method":"ServiceMessage","step":0}\u0000{}']) {
            assert.deepEqual(await deliver(text), [{ line: 'RESPONSE: ' + text, summary: null }],
                text);
        }
    });

    it('answers "<b>BUSY!</b>" with the waiting notice only', async () => {
        assert.deepEqual(await deliver('<b>BUSY!</b>'), [
            { line: 'RESPONSE: <b>BUSY!</b>', summary: null },
            { line: 'Дождитесь завершения операции!', summary: {
                text: 'Дождитесь завершения операции!', className: 'notify',
                color: colors.orange } }]);
    });

    it('shows markup from the terminal literally, never as elements', async () => {
        const markup = '<img src=x onerror="window.__injected=1"><script>window.__injected=2' +
            '</script><b>bold</b>&amp;';
        assert.deepEqual(await deliver(markup), [{ line: 'RESPONSE: ' + markup, summary: null }]);
        const reply = JSON.stringify({ method: 'GetBalance', params: { balance: markup } });
        const [, entry] = await deliver(reply);
        assert.equal(entry.line, 'Balance: ' + markup);
        assert.equal(await page.$$eval('#output img, #output script, #output b b',
            (found) => found.length), 0);
        assert.equal(await page.evaluate(() => window.__injected), undefined);
    });

    it('"Close" closes with code 1000, shows "CLOSE" and lets "Open" work again',
        async () => {
            const lines = (await outputLines(page)).length;
            await page.getByRole('button', { name: 'Close', exact: true }).click();
            assert.deepEqual(await standIn.until(() => standIn.state.closes.length === 1 &&
                standIn.state.closes, 'the close'), [{ code: 1000 }]);
            assert.equal((await waitForLines(page, lines + 1))[lines], 'CLOSE');

            const count = standIn.state.messages.length;
            await page.getByRole('button', { name: 'Ping Device', exact: true }).click();
            await page.getByRole('button', { name: 'Open', exact: true }).click();
            assert.equal((await waitForLines(page, lines + 2))[lines + 1], 'OPEN');
            await page.getByRole('button', { name: 'Firmware', exact: true }).click();
            assert.equal(await standIn.messageAfter(count),
                '{"method":"GetTerminalInfo","step":0}');
        });

    it('shows "CLOSE" when the bridge ends the session', async () => {
        const lines = (await outputLines(page)).length;
        standIn.current().close(1000);
        assert.equal((await waitForLines(page, lines + 1))[lines], 'CLOSE');
    });

    it('keeps a hostile Host inside the script: the page works and opens that very URL',
        async () => {
            const host = new URL(standIn.origin).host +
                '/x?"</script><script>window.__injected=1</script><!--<script>\'\\';
            standIn.extraPages.set('/hostile', renderHome(host));
            const other = await openPage(browser, standIn.origin);
            await other.page.goto(standIn.origin + '/hostile');
            const opened = other.page.waitForEvent('websocket');
            await other.page.click('#open');
            assert.equal((await opened).url(), new URL('ws://' + host + '/echo').href);
            assert.deepEqual(await waitForLines(other.page, 2), ['ERROR: undefined', 'CLOSE']);
            assert.equal(await other.page.evaluate(() => window.__injected), undefined);
            assert.equal(await other.page.$$eval('script', (s) => s.length), 3);
            assert.deepEqual(other.pageErrors, []);

            // A Host that makes no URL at all: "Open" says so.
            standIn.extraPages.set('/invalid', renderHome('bad host'));
            await other.page.goto(standIn.origin + '/invalid');
            await other.page.click('#open');
            const [line] = await waitForLines(other.page, 1);
            assert.match(line, /^ERROR: .+/);
            assert.deepEqual(other.pageErrors, []);
            await other.context.close();
        });

    it('shows "ERROR: " and "CLOSE" when the connection is refused', async () => {
        const lines = (await outputLines(page)).length;
        standIn.state.refuseNext = true;
        await page.getByRole('button', { name: 'Open', exact: true }).click();
        const shown = await waitForLines(page, lines + 2);
        assert.deepEqual(shown.slice(lines), ['ERROR: undefined', 'CLOSE']);
        assert.deepEqual(tab.foreign, []);
        assert.deepEqual(tab.pageErrors, []);
    });
});
