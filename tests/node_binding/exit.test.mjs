// How a Node program ends: one that leaves operations pending stays alive
// until they settle, an idle one exits at once, and one that calls
// process.exit() with operations in flight exits cleanly every time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { PACKAGE, startEmulator } from './support.mjs';

let emulator;
before(async () => { emulator = await startEmulator(); });
after(() => emulator.stop());

/** Runs a script (CommonJS) in a child node with the package as `sdk` and the emulator's configuration as `configuration`. */
function run(body) {
  const script = `
    const sdk = require(${JSON.stringify(PACKAGE)});
    const ready = JSON.parse(process.env.EMULATOR);
    const configuration = {
      baseUrl: ready.base_url, tokenUrl: ready.token_url,
      credentials: new sdk.VelmoraCredentials(ready.client_id, ready.client_secret),
      poolPollIntervalMs: 1000, poolPollLimit: 10, claimPollIntervalMs: 50, claimPollLimit: 200 };
    ${body}`;
  const ready = { base_url: emulator.base_url, token_url: emulator.token_url, client_id: emulator.client_id,
    client_secret: emulator.client_secret };
  return spawnSync(process.execPath, ['-e', script], { env: { ...process.env, EMULATOR: JSON.stringify(ready) },
    encoding: 'utf8', timeout: 30000 });
}

test('a program that ends with operations pending stays alive until they settle', async () => {
  await emulator.admin('POST', 'faults', 'namespaces/GET@*:latency=400');
  const ended = run(`
    const client = sdk.VelmoraClient.connectWithNativeHttpClient(configuration);
    for (let i = 0; i < 3; i++) client.listNamespaces().then((list) => console.log('settled', list.length));`);
  await emulator.admin('DELETE', 'faults');
  assert.equal(ended.status, 0, ended.stderr);
  assert.equal(ended.stdout, 'settled 0\n'.repeat(3));
});

test('an idle program exits at once: the wake descriptor holds the loop only while futures are pending', () => {
  const begun = performance.now();
  const ended = run(`
    const client = sdk.VelmoraClient.connectWithNativeHttpClient(configuration);
    client.listNamespaces().then(() => { client.close(); console.log('done'); });`);
  assert.equal(ended.status, 0, ended.stderr);
  assert.equal(ended.stdout, 'done\n');
  assert.ok(performance.now() - begun < 10000);
});

test('process.exit() with operations in flight exits with its code and no crash, every time', async () => {
  await emulator.admin('POST', 'faults', 'namespaces/GET@*:latency=200');
  for (let i = 0; i < 5; i++) {
    const ended = run(`
      const client = sdk.VelmoraClient.connectWithNativeHttpClient(configuration);
      client.listNamespaces().then(() => {
        for (let i = 0; i < 200; i++) client.getNamespace('n' + i).catch(() => {});
        setTimeout(() => process.exit(0), 20);
      });`);
    assert.deepEqual([ended.status, ended.signal], [0, null], `run ${i}: ${ended.stderr}`);
  }
  await emulator.admin('DELETE', 'faults');
});
