// getNamespace through the generated Node binding beside Node's own fetch,
// doing the same GETs with the same headers against the same server, in one
// run; the binding at 1, 16 and 64 in flight and sequentially.
//
//     http_bench.mjs BASE_URL TOKEN_URL
//
// bench/run_http_bench.sh runs it against nginx; VELMORA_NODE_PACKAGE names
// the built package (build/node).
import { createRequire } from 'node:module';
import { resolve } from 'node:path';

const require = createRequire(import.meta.url);
const sdk = require(resolve(process.env.VELMORA_NODE_PACKAGE));

const HEADERS = { accept: 'application/json', 'content-type': 'application/json', authorization: 'Bearer bench-token' };

function cpuSeconds() {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1e6;
}

async function row(name, total, run) {
  const cpu = cpuSeconds();
  const wall = performance.now();
  await run();
  const seconds = (performance.now() - wall) / 1000;
  const used = cpuSeconds() - cpu;
  console.log(`${name.padEnd(48)} ${(total / seconds).toFixed(0).padStart(12)} ${(used * 1e6 / total).toFixed(1).padStart(12)} ` +
              `${(seconds * 1e6 / total).toFixed(1).padStart(12)}`);
  return total / seconds;
}

/** Keeps count calls of one() running until total have finished. */
async function inFlight(count, total, one) {
  let left = total;
  const worker = async () => {
    while (left > 0) {
      left--;
      await one();
    }
  };
  await Promise.all(Array.from({ length: count }, worker));
}

async function main() {
  const [base, tokenUrl] = process.argv.slice(2);
  const url = `${base}api/namespaces/bench`;
  const client = sdk.VelmoraClient.connectWithNativeHttpClient({
    baseUrl: base, tokenUrl, credentials: new sdk.VelmoraCredentials('bench', 'secret'),
    poolPollIntervalMs: 1000, poolPollLimit: 10, claimPollIntervalMs: 1000, claimPollLimit: 10,
  });
  const binding = () => client.getNamespace('bench');
  const withFetch = async () => (await fetch(url, { headers: HEADERS })).json();
  const figures = {};
  console.log(`${'exchange'.padEnd(48)} ${'requests/s'.padStart(12)} ${'CPU us/req'.padStart(12)} ${'wall us/req'.padStart(12)}`);

  await inFlight(16, 2000, binding); // warm-up: the token, connections, the JIT
  await inFlight(16, 2000, withFetch);
  for (const count of [1, 16, 64]) {
    const total = count === 1 ? 3000 : 20000;
    figures[`binding ${count}`] = await row(`Node binding, ${count} in flight`, total, () => inFlight(count, total, binding));
    figures[`fetch ${count}`] = await row(`fetch, ${count} in flight`, total, () => inFlight(count, total, withFetch));
  }
  client.close();
  console.log();
  console.log(`binding / fetch at 64 in flight: ${(figures['binding 64'] / figures['fetch 64']).toFixed(2)} (at least 3)`);
  console.log(`binding / fetch, sequential:     ${(figures['binding 1'] / figures['fetch 1']).toFixed(2)} (at least 1.5)`);
}

await main();
