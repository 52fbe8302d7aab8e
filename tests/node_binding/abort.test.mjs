// Aborting an operation's signal cancels it in the library: before it starts
// nothing is sent, while it runs its future is cancelled and freed at once,
// and a lease aborted while it waits gives its claim back.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { sdk, runtime, startEmulator, makePool, sleep, NodeHttpClient } from './support.mjs';

let emulator, client;
before(async () => {
  emulator = await startEmulator('--sandbox-ready-ms', '300');
  client = sdk.VelmoraClient.connectWithNativeHttpClient(emulator.configuration());
});
after(() => {
  client.close();
  emulator.stop();
});
beforeEach(() => emulator.admin('POST', 'reset'));

const requests = async (group) => (await emulator.admin('GET', 'counters')).requests[group] || 0;

test('an operation aborted before it starts is never sent', async () => {
  const reason = new Error('not wanted');
  const started = runtime.futureCounters().started;
  await assert.rejects(client.listNamespaces({ signal: AbortSignal.abort(reason) }), (e) => e === reason);
  assert.equal(runtime.futureCounters().started, started, 'no future was made');
  assert.equal(await requests('namespaces'), 0);
});

test('an operation aborted while it runs rejects at once with the reason, and its future is freed', async () => {
  await client.createNamespace('slow'); // the token is fetched before the fault
  await emulator.admin('POST', 'faults', 'namespaces/GET:latency=5000');
  const controller = new AbortController();
  const begun = performance.now();
  const pending = client.getNamespace('slow', { signal: controller.signal });
  await sleep(100);
  controller.abort();
  await assert.rejects(pending, (e) => e.name === 'AbortError');
  assert.ok(performance.now() - begun < 2000, 'it did not wait for the answer');
  assert.equal(runtime.futureCounters().inFlight, 0);
  assert.equal((await client.getNamespace('slow')).name, 'slow', 'the client carries on');
});

test('a lease aborted while it waits deletes its claim', async () => {
  const slow = await startEmulator('--sandbox-ready-ms', '600000');
  const slowClient = sdk.VelmoraClient.connectWithNativeHttpClient(slow.configuration());
  try {
    const pool = await makePool(slowClient, 'abandoned');
    await assert.rejects(slowClient.lease(pool, { signal: AbortSignal.timeout(300) }), (e) => e.name === 'TimeoutError');
    assert.deepEqual(await slowClient.listClaims('abandoned'), [], 'no claim was left behind');
  } finally {
    slowClient.close();
    slow.stop();
  }
});

test('a scoped lease releases its claim at the end of the scope', async () => {
  const pool = await makePool(client, 'scoped');
  const lease = await client.lease(pool, { name: 'scoped-1' });
  assert.equal(lease.claim.metadata.name, 'scoped-1');
  assert.deepEqual(lease.sandbox.services, ['ssh', 'web']);
  assert.equal((await client.listClaims('scoped')).length, 1);
  await lease[Symbol.asyncDispose]();
  await lease.release(); // once is enough
  assert.deepEqual(await client.listClaims('scoped'), []);
});

test("a user's HttpClient sees its signal aborted when the operation is", async () => {
  let seen;
  const http = new NodeHttpClient();
  const inner = http.execute.bind(http);
  http.execute = async (request, options) => {
    if (request.url.includes('/namespaces/')) {
      seen = options.signal;
      await new Promise((resolve) => options.signal.addEventListener('abort', resolve));
      throw new sdk.HttpError.Transport({ reason: 'abandoned' });
    }
    return inner(request, options);
  };
  const custom = sdk.VelmoraClient.connect(emulator.configuration(), http);
  try {
    await custom.listNamespaces();
    const controller = new AbortController();
    const pending = custom.getNamespace('any', { signal: controller.signal });
    while (!seen) await sleep(5);
    controller.abort();
    await assert.rejects(pending, (e) => e.name === 'AbortError');
    await sleep(20);
    assert.equal(seen.aborted, true, 'the library dropped the call it no longer waits for');
  } finally {
    custom.close();
  }
  assert.equal(runtime.futureCounters().inFlight, 0);
});
