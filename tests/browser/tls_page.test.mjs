// https pages and wss sessions of morva-json-eth in Chromium, its own page and those of other
// local servers (-allow-origin): the test's own authority and
// leaf (made at run time), trusted through Chromium's switch for one public key's hash, not by
// ignoring every certificate error.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { chromium } from 'playwright-core';

import { findChromium } from './browser.mjs';
import { startProcess, tempDir } from './bridge_process.mjs';
import { pingAnswer, startFakeTerminal } from './fake_terminal.mjs';
import { freePort } from './free_port.mjs';

const pkiScript = process.env.MORVA_TLS_PKI;

// base64 of the SHA-256 of the certificate's SubjectPublicKeyInfo, as the switch wants it.
function spkiHash(pem) {
    const spki = new crypto.X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' });
    return crypto.createHash('sha256').update(spki).digest('base64');
}

describe('https and wss in Chromium', {
    skip: process.env.MORVA_JSON_ETH && pkiScript ? false : 'morva-json-eth or the PKI script is missing',
}, () => {
    let pki;
    let terminal;
    let bridge;
    let browser;
    let wsp;
    // Two https pages of other local servers: one whose origin the bridge allows, one not.
    let allowedPage;
    let otherPage;

    async function pageServer(title) {
        const server = https.createServer({
            cert: fs.readFileSync(path.join(pki, 'server.crt')),
            key: fs.readFileSync(path.join(pki, 'server.key')),
        }, (req, res) => {
            res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
            res.end(`<!doctype html><title>${title}</title>`);
        });
        await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
        server.origin = `https://localhost:${server.address().port}`;
        return server;
    }

    before(async () => {
        pki = tempDir();
        execFileSync('/usr/bin/python3', [pkiScript, pki]);
        allowedPage = await pageServer('allowed');
        otherPage = await pageServer('other');
        terminal = await startFakeTerminal();
        wsp = await freePort();
        bridge = startProcess(process.env.MORVA_JSON_ETH, ['-ip', '127.0.0.1', '-port',
            String(terminal.port), '-wsp', String(wsp), '-tls-cert', path.join(pki, 'server.crt'),
            '-tls-key', path.join(pki, 'server.key'), '-allow-origin', allowedPage.origin],
        tempDir());
        await bridge.waitFor(`Socket waiting connection on \\* : ${wsp}`);
        await bridge.waitFor('Listening Network');
    });
    after(async () => {
        await browser?.close();
        allowedPage?.close();
        otherPage?.close();
        await bridge?.stop();
        await terminal?.close();
    });

    async function launch() {
        const cert = fs.readFileSync(path.join(pki, 'server.crt'));
        browser ??= await chromium.launch({ executablePath: findChromium(), headless: true,
            args: [`--ignore-certificate-errors-spki-list=${spkiHash(cert)}`] });
        return (await browser.newContext()).newPage();
    }

    // In the page: opens the session, sends one request, resolves with the answer or the
    // failure.
    function talk(url) {
        return new Promise((resolve) => {
            const ws = new WebSocket(url);
            ws.onopen = () => ws.send('{"method":"PingDevice","step":0}');
            ws.onmessage = (event) => {
                resolve('answer ' + event.data);
                ws.close();
            };
            ws.onerror = () => resolve('error');
        });
    }

    it('the bridge\'s own https page talks to it over wss', async () => {
        const tab = await launch();
        const origin = `https://localhost:${wsp}`;
        const response = await tab.goto(origin + '/');
        assert.equal(response.status(), 200);
        assert.equal((await response.securityDetails()).protocol, 'TLS 1.3');
        const answer = await tab.evaluate(talk, `wss://localhost:${wsp}/echo`);
        assert.equal(answer, 'answer ' + pingAnswer, bridge.stderr);
        assert.doesNotMatch(bridge.stderr, /tls:|upgrade:/);
    });

    it('an https page of another server whose origin is allowed talks to it over wss', async () => {
        const tab = await launch();
        await tab.goto(allowedPage.origin + '/');
        assert.equal(await tab.title(), 'allowed');
        const answer = await tab.evaluate(talk, `wss://localhost:${wsp}/echo`);
        assert.equal(answer, 'answer ' + pingAnswer, bridge.stderr);
        assert.doesNotMatch(bridge.stderr, /tls:|upgrade:/);
    });

    it('an https page of an origin not allowed is refused as over plain ws', async () => {
        const tab = await launch();
        await tab.goto(otherPage.origin + '/');
        assert.equal(await tab.title(), 'other');
        assert.equal(await tab.evaluate(talk, `wss://localhost:${wsp}/echo`), 'error');
        await bridge.waitFor('upgrade:websocket: the request\'s origin is not allowed');
    });
});
