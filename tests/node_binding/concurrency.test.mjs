// Ten thousand operations in flight at once: every one settles with its own
// answer, and every future is freed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sdk, runtime, startEmulator } from './support.mjs';

let emulator;
before(async () => { emulator = await startEmulator(); });
after(() => emulator.stop());

test('10,000 concurrent operations through the built-in HTTP client each get their own answer', async () => {
  const client = sdk.VelmoraClient.connectWithNativeHttpClient(emulator.configuration());
  try {
    await client.createNamespace('crowd');
    const before = runtime.futureCounters();
    const names = Array.from({ length: 10000 }, (_, i) => (i % 2 ? 'crowd' : `missing-${i}`));
    const settled = await Promise.allSettled(names.map((name) => client.getNamespace(name)));
    settled.forEach((outcome, i) => {
      if (i % 2) assert.equal(outcome.value.name, 'crowd');
      else assert.ok(outcome.reason instanceof sdk.SdkError.Status && outcome.reason.status === 404, `${outcome.reason}`);
    });
    const after = runtime.futureCounters();
    assert.equal(after.started - before.started, 10000);
    assert.equal(after.inFlight, 0);
  } finally {
    client.close();
  }
});

test("10,000 concurrent operations through a user's HttpClient", async () => {
  let answered = 0;
  const http = {
    async execute(request) {
      await new Promise((resolve) => setImmediate(resolve));
      answered++;
      if (request.url.endsWith('/oauth/token')) {
        return { status: 200, headers: [], body: Buffer.from('{"access_token":"t","token_type":"Bearer","expires_in":3600}') };
      }
      const name = request.url.slice(request.url.lastIndexOf('/') + 1);
      const body = { name, status: 'Active', createdAt: '2026-01-01T00:00:00Z' };
      return { status: 200, headers: [{ name: 'content-type', value: 'application/json' }], body: Buffer.from(JSON.stringify(body)) };
    },
  };
  const client = sdk.VelmoraClient.connect(emulator.configuration(), http);
  try {
    const names = Array.from({ length: 10000 }, (_, i) => `ns-${i}`);
    const found = await Promise.all(names.map((name) => client.getNamespace(name)));
    assert.deepEqual(found.map((n) => n.name), names);
    assert.equal(answered, 10001, 'one token, then one exchange each');
  } finally {
    client.close();
  }
  assert.equal(runtime.futureCounters().inFlight, 0);
});
