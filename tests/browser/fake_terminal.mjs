// A payment terminal on 127.0.0.1: answers the bridge's probe and identify exchanges and
// every PingDevice on the link, records every frame it receives and can push messages.
import net from 'node:net';

import { makeWaiter } from './waiting.mjs';

export const pingAnswer = '{"method":"PingDevice","step":0,"params":{"code":"00",' +
    '"responseCode":"0000"},"error":false,"errorDescription":""}';
export const identifyAnswer = '{"method":"ServiceMessage","step":0,"params":{"msgType":' +
    '"identify","result":"true","vendor":"Morva","model":"Page-Test"},"error":false,' +
    '"errorDescription":""}';
const pingFrame = Buffer.from('{"method":"PingDevice","step":0}\0');
const identifyFrame =
    Buffer.from('{"method":"ServiceMessage","step":0,"params":{"msgType":"identify"}}\0');

export async function startFakeTerminal() {
    const state = { connections: [], frames: [] };
    const { wake, until } = makeWaiter();
    function answer(socket, frame) {
        if (frame.equals(pingFrame)) {
            socket.write(pingAnswer + '\0');
        } else if (frame.equals(identifyFrame)) {
            socket.write(identifyAnswer + '\0');
        }
    }
    const server = net.createServer((socket) => {
        const connection = { socket, received: Buffer.alloc(0), frames: [] };
        state.connections.push(connection);
        socket.on('data', (chunk) => {
            connection.received = Buffer.concat([connection.received, chunk]);
            // Cut after every 0x00, which stays with its frame; the probe's leading 0x00
            // makes a one-byte frame of its own.
            let end;
            while ((end = connection.received.indexOf(0)) >= 0) {
                const frame = connection.received.subarray(0, end + 1);
                connection.received = connection.received.subarray(end + 1);
                connection.frames.push(frame);
                state.frames.push(frame);
                answer(socket, frame);
            }
            wake();
        });
        socket.on('error', () => {});
        socket.on('close', wake);
        wake();
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        port: server.address().port,
        state,
        until,
        // The connection opened last: the link reader's, once start-up is done.
        link() {
            return state.connections[state.connections.length - 1];
        },
        frameAfter(count) {
            return until(() => state.frames.length > count && state.frames[count],
                'a frame at the terminal');
        },
        push(text) {
            this.link().socket.write(Buffer.concat([Buffer.from(text, 'utf8'), Buffer.from([0])]));
        },
        async close() {
            for (const c of state.connections) {
                c.socket.destroy();
            }
            await new Promise((resolve) => server.close(resolve));
        },
    };
}
