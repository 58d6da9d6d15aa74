// A stand-in for the bridge's HTTP side: every path but "/echo" serves the page rendered for
// the request's Host (by render_home, the program's own renderer), "/echo" is a WebSocket
// endpoint that records what the page sends and can send it anything.
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { WebSocketServer } from 'ws';

import { makeWaiter } from './waiting.mjs';

export function renderHome(host) {
    const tool = process.env.RENDER_HOME;
    if (!tool) {
        throw new Error('RENDER_HOME must name the render_home program (ctest sets it)');
    }
    return execFileSync(tool, [host], { maxBuffer: 16 << 20 });
}

export async function startStandIn() {
    const pages = new Map();
    const extraPages = new Map();  // path -> page bytes served instead
    const server = http.createServer((req, res) => {
        let body = extraPages.get(req.url);
        if (body === undefined) {
            const host = req.headers.host ?? '';
            if (!pages.has(host)) {
                pages.set(host, renderHome(host));
            }
            body = pages.get(host);
        }
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(body);
    });
    const wss = new WebSocketServer({ noServer: true });
    const state = {
        messages: [],     // every text the page sent, in order
        sockets: [],      // every accepted connection
        closes: [],       // {code} of every connection that ended
        upgrades: [],     // the path of every upgrade request
        refuseNext: false,
    };
    const { wake, until } = makeWaiter();
    server.on('upgrade', (req, socket, head) => {
        state.upgrades.push(req.url);
        wake();
        if (req.url !== '/echo' || state.refuseNext) {
            state.refuseNext = false;
            socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
            return;
        }
        wss.handleUpgrade(req, socket, head, (ws) => {
            state.sockets.push(ws);
            ws.on('message', (data, isBinary) => {
                state.messages.push(isBinary ? data : data.toString('utf8'));
                wake();
            });
            ws.on('close', (code) => {
                state.closes.push({ code });
                wake();
            });
            wake();
        });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const origin = `http://127.0.0.1:${server.address().port}`;
    return {
        origin,
        state,
        extraPages,
        until,
        // The next message the page sends after `count` messages.
        messageAfter(count) {
            return until(() => state.messages.length > count && state.messages[count],
                'a message from the page');
        },
        current() {
            return state.sockets[state.sockets.length - 1];
        },
        async close() {
            for (const ws of state.sockets) {
                ws.terminate();
            }
            await new Promise((resolve) => server.close(resolve));
        },
    };
}
