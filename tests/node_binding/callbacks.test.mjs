// A user's HttpClient and AccessTokenProvider written in JS: they carry a
// whole lease, a refused token is asked for again with forceRefresh, their
// failures reach the caller, and the library gives every one of them back.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { sdk, runtime, startEmulator, makePool, NodeHttpClient } from './support.mjs';

let emulator;
before(async () => { emulator = await startEmulator(); });
after(() => emulator.stop());
beforeEach(() => emulator.admin('POST', 'reset'));

/** Tokens from the emulator's client-credentials endpoint, kept until the library asks for a fresh one. */
class EmulatorTokens {
  constructor() { this.token = null; this.asked = []; }
  async getAccessToken(forceRefresh) {
    this.asked.push(forceRefresh);
    if (this.token === null || forceRefresh) {
      const basic = Buffer.from(`${emulator.client_id}:${emulator.client_secret}`).toString('base64');
      const answer = await fetch(emulator.token_url, {
        method: 'POST', body: 'grant_type=client_credentials',
        headers: { authorization: `Basic ${basic}`, 'content-type': 'application/x-www-form-urlencoded' },
      });
      this.token = (await answer.json()).access_token;
    }
    return this.token;
  }
}

const providerConfiguration = () => ({
  baseUrl: emulator.base_url, poolPollIntervalMs: 1000, poolPollLimit: 10, claimPollIntervalMs: 50, claimPollLimit: 200,
});

test('a token provider and an HttpClient in JS carry a whole lease', async () => {
  const objects = runtime.foreignObjectCount();
  const http = new NodeHttpClient();
  const tokens = new EmulatorTokens();
  const client = sdk.VelmoraClient.connectWithAccessTokenProvider(providerConfiguration(), tokens, http);
  try {
    const pool = await makePool(client, 'callbacks');
    const lease = await client.lease(pool);
    const answer = await client.serviceRequest(lease.sandbox, 'web', '/echo', { method: 'GET', url: '', headers: [] });
    assert.equal(answer.status, 200);
    await lease.release();
  } finally {
    client.close();
  }
  assert.deepEqual(tokens.asked.filter((forced) => forced), [], 'no token was refused, so none was forced');
  assert.ok(http.exchanges >= 6);
  assert.equal(runtime.foreignObjectCount(), objects, 'the library gave back both objects with the client');
});

test('a refused token is fetched again from the provider', async () => {
  const tokens = new EmulatorTokens();
  const client = sdk.VelmoraClient.connectWithAccessTokenProviderAndNativeHttpClient(providerConfiguration(), tokens);
  try {
    await client.listNamespaces();
    await emulator.admin('POST', 'clock', '{"advance_seconds": 7200}'); // the token expires
    assert.deepEqual(await client.listNamespaces(), []);
  } finally {
    client.close();
  }
  assert.equal(tokens.asked.at(-1), true, 'the 401 asked the provider for a fresh token');
});

test("an HttpClient's undeclared failure or bad answer ends the operation with InternalError", async () => {
  const cases = [ // [execute, words of the message]
    [() => { throw new RangeError('boom'); }, 'HttpClient.execute failed: RangeError: boom'],
    [async () => Promise.reject(new Error('later')), 'HttpClient.execute failed: Error: later'],
    [async () => 'not a response', 'HttpClient.execute returned a value that cannot be passed on'],
    [async () => ({ status: 200, headers: [] }), 'HttpResponse.body is missing'],
  ];
  for (const [execute, words] of cases) {
    const client = sdk.VelmoraClient.connect(emulator.configuration(), { execute });
    try {
      await assert.rejects(client.listNamespaces(), (e) => e instanceof sdk.InternalError && e.message.includes(words),
        words);
    } finally {
      client.close();
    }
  }
});

test('an object that is not an HttpClient is refused, and what was lent before it is given back', async () => {
  const objects = runtime.foreignObjectCount();
  assert.throws(() => sdk.VelmoraClient.connectWithAccessTokenProvider(providerConfiguration(), new EmulatorTokens(), {}),
    (e) => e instanceof TypeError && e.message.includes('argument httpClient: expected an implementation of HttpClient'));
  assert.equal(runtime.foreignObjectCount(), objects);
});
