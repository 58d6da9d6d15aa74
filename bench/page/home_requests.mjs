// Median time of 1,000 sequential GET / requests to a running bridge on loopback (keep-alive).
// Usage: node bench/page/home_requests.mjs [port]   (start one first, e.g. make demo)
import http from 'node:http';
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const times = [];
let size = 0;
function one() {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    http.get({ host: '127.0.0.1', port: Number(process.argv[2] ?? 3000), path: '/', agent }, (res) => {
      let n = 0;
      res.on('data', (c) => { n += c.length; });
      res.on('end', () => { times.push(Number(process.hrtime.bigint() - t0) / 1e3); size = n; resolve(); });
    }).on('error', reject);
  });
}
for (let i = 0; i < 1000; i++) await one();
times.sort((a, b) => a - b);
console.log(`size ${size} bytes; median ${times[500].toFixed(0)} us; p90 ${times[900].toFixed(0)} us; over ${times.length} requests`);
