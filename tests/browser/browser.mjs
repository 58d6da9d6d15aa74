// Debian's Chromium driven by playwright-core; no browser is downloaded.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

export function findChromium() {
    for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(dir, name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch {
                // not here
            }
        }
    }
    throw new Error('chromium is not on PATH: run `make deps` (Debian package chromium)');
}

export async function launchBrowser() {
    return chromium.launch({ executablePath: findChromium(), headless: true });
}

// A page that may load only from `origin`: any other request is aborted and recorded.
export async function openPage(browser, origin) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
    const foreign = [];
    await context.route('**/*', (route) => {
        const url = route.request().url();
        if (url.startsWith(origin + '/')) {
            return route.continue();
        }
        foreign.push(url);
        return route.abort();
    });
    const page = await context.newPage();
    const requests = [];
    const consoleLines = [];
    const pageErrors = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('console', (message) => consoleLines.push(message.text()));
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    return { context, page, requests, foreign, consoleLines, pageErrors };
}

// The output area's lines, each as the text a person reads.
export async function outputLines(page) {
    return page.$$eval('#output > div', (lines) => lines.map((line) => line.innerText));
}

// The summary group of output line `index`: its text, class and colour.
export async function summaryAt(page, index) {
    return page.$eval(`#output > div:nth-child(${index + 1})`, (line) => {
        const group = line.querySelector('b');
        if (group === null) {
            return null;
        }
        return {
            text: group.innerText,
            className: group.className,
            color: getComputedStyle(group).color,
        };
    });
}

export async function waitForLines(page, count) {
    await page.waitForFunction((n) => document.querySelectorAll('#output > div').length >= n, count);
    return outputLines(page);
}

export const colors = {
    blue: 'rgb(0, 0, 255)',
    orange: 'rgb(255, 165, 0)',
    red: 'rgb(255, 0, 0)',
};
