// Each declared error reaches JS as its variant's class with its fields,
// whatever produced it: the gateway, a fault on the way, the library's own
// checks, or a callback of the user's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sdk, startEmulator } from './support.mjs';

let emulator, client, pool, claim, sandbox;
before(async () => {
  emulator = await startEmulator();
  client = sdk.VelmoraClient.connectWithNativeHttpClient(emulator.configuration());
  await client.createNamespace('errors');
  const vm = { containerDiskImage: 'img', services: [{ name: 'web', targetPort: 8080 }, { name: 'ssh', targetPort: 22 }] };
  await client.createTemplate({ namespace: 'errors', name: 'tpl', spec: { vmTemplate: vm } });
  pool = await client.createPool({ namespace: 'errors', spec: { replicas: 1, sandboxTemplateRef: { name: 'tpl' } } });
  claim = await client.createClaim({ pool });
  sandbox = await client.waitClaim(claim);
});
after(() => {
  client.close();
  emulator.stop();
});

const fault = (spec) => emulator.admin('POST', 'faults', spec);

function assertVariant(error, variant, fields) {
  assert.ok(error instanceof sdk.SdkError || error instanceof sdk.SdkBuildError, `${error}`);
  assert.ok(error instanceof sdk.VelmoraError && error instanceof Error);
  assert.equal(error.constructor, variant, `${error.name}: ${error.message}`);
  for (const [name, expected] of Object.entries(fields)) {
    const actual = error[name];
    if (expected instanceof RegExp) assert.match(actual, expected, name);
    else assert.deepEqual(actual, expected, name);
  }
  return true;
}

const cases = [ // [variant, fields, fault to inject first, what fails]
  [sdk.SdkError.Status, { operation: 'get namespace', status: 404 }, null, () => client.getNamespace('missing')],
  [sdk.SdkError.Status, { operation: 'get namespace', status: 500, body: 'boom' }, 'namespaces/GET:status=500:boom',
    () => client.getNamespace('errors')],
  [sdk.SdkError.InvalidResourceName, { field: 'namespace', value: 'Bad_Name', reason: /./ }, null,
    () => client.getNamespace('Bad_Name')],
  [sdk.SdkError.Transport, { reason: /^native HTTP request failed: / }, 'namespaces/GET:close-before-head',
    () => client.getNamespace('errors')],
  [sdk.SdkError.Body, { reason: /./ }, 'namespaces/GET:malformed-json', () => client.getNamespace('errors')],
  [sdk.SdkError.PoolAccessDenied, { operation: 'create pool', namespace: 'denied', status: 403 }, 'pools/POST:status=403',
    () => client.createPool({ namespace: 'denied', spec: { replicas: 1, sandboxTemplateRef: { name: 'tpl' } } })],
  [sdk.SdkError.SignedServiceUrlsUnavailable, {}, 'signed-service-urls/POST:unavailable',
    () => client.createSignedServiceUrl({ sandbox, service: 'web', label: 'x', expiresInSeconds: 60 })],
  [sdk.SdkError.UnknownService, { requested: 'nope', available: ['ssh', 'web'] }, null,
    () => client.serviceRequest(sandbox, 'nope', '/', { method: 'GET', url: '', headers: [] })],
  [sdk.SdkError.InvalidServicePath, { path: '/a/../../x' }, null,
    () => client.serviceRequest(sandbox, 'web', '/a/../../x', { method: 'GET', url: '', headers: [] })],
  [sdk.SdkError.Configuration, { reason: 'base_url must be an absolute HTTP or HTTPS URL' }, null,
    async () => sdk.VelmoraClient.connectWithAccessTokenAndNativeHttpClient(
      { baseUrl: 'ftp://gw.example/', poolPollIntervalMs: 1, poolPollLimit: 1, claimPollIntervalMs: 1, claimPollLimit: 1 }, 't')],
  [sdk.SdkBuildError.MissingRequiredField, { recordType: 'Template', field: 'kind' }, null,
    async () => new sdk.TemplateBuilder().apiVersion('v1').build()],
];

test('each error variant arrives as its class with its fields', async (t) => {
  for (const [variant, fields, injected, operation] of cases) {
    await t.test(`${variant.prototype.name} ${injected || ''}`, async () => {
      if (injected) await fault(injected);
      await assert.rejects(operation(), (e) => assertVariant(e, variant, fields));
    });
  }
  // The client carries on after every one of them.
  assert.equal((await client.getNamespace('errors')).name, 'errors');
});

test('a claim that cannot be bound in time, and one whose lease ran out', async () => {
  const quick = sdk.VelmoraClient.connectWithNativeHttpClient(emulator.configuration(1, 1));
  const slow = await startEmulator('--sandbox-ready-ms', '600000');
  const slowClient = sdk.VelmoraClient.connectWithNativeHttpClient(slow.configuration(10, 3));
  try {
    await slowClient.createNamespace('slow');
    await slowClient.createTemplate({ namespace: 'slow', name: 'tpl', spec: { vmTemplate: { containerDiskImage: 'img' } } });
    const slowPool = await slowClient.createPool({ namespace: 'slow', spec: { replicas: 1, sandboxTemplateRef: { name: 'tpl' } } });
    const pending = await slowClient.createClaim({ pool: slowPool });
    await assert.rejects(slowClient.waitClaim(pending), (e) => assertVariant(e, sdk.SdkError.ClaimTimeout, {}));
  } finally {
    slowClient.close();
    slow.stop();
  }
  await quick.renewClaim(claim, '2000-01-01T00:00:00Z');
  await new Promise((resolve) => setTimeout(resolve, 200)); // the operator expires it on its next pass
  await assert.rejects(quick.waitClaim(claim), (e) => assertVariant(e, sdk.SdkError.ClaimFailed, { phase: 'Expired' }));
  quick.close();
});

test('a token provider that fails gives a Token error; a declared error made in JS prints its fields', async () => {
  const tokens = { async getAccessToken() { throw new sdk.AccessTokenProviderError.Failed({ reason: 'offline' }); } };
  const configuration = { baseUrl: emulator.base_url, poolPollIntervalMs: 1, poolPollLimit: 1, claimPollIntervalMs: 1, claimPollLimit: 1 };
  const withTokens = sdk.VelmoraClient.connectWithAccessTokenProviderAndNativeHttpClient(configuration, tokens);
  await assert.rejects(withTokens.listNamespaces(),
    (e) => assertVariant(e, sdk.SdkError.Token, { reason: 'access token unavailable: offline' }));
  withTokens.close();

  const made = new sdk.SdkError.Status({ operation: 'get pool', status: 403, body: 'denied' });
  assert.equal(String(made), 'SdkError.Status: operation="get pool", status=403, body="denied"');
  assert.ok(new sdk.SdkError.ClaimTimeout() instanceof sdk.SdkError);
  assert.throws(() => new sdk.SdkError(), TypeError, 'only a variant is an error');
});

test('a bad argument is refused before anything is sent; a u64 is never rounded', async () => {
  const before = (await emulator.admin('GET', 'counters')).requests.pools || 0;
  const spec = { replicas: 2, sandboxTemplateRef: { name: 'tpl' } };
  const refused = [ // [request, error class, words]
    [{ namespace: 'team-a', spec: 'not a spec' }, TypeError, 'CreatePoolRequest.spec: expected a KavriSandboxWarmPoolSpec'],
    [{ namespace: 7, spec }, TypeError, 'CreatePoolRequest.namespace: expected a string, got number'],
    [{ namespace: 'team-a', spec: { ...spec, replicas: -1 } }, RangeError, 'KavriSandboxWarmPoolSpec.replicas: -1 is not an unsigned 32-bit'],
    [{ namespace: 'team-a', spec: { ...spec, replicas: 2 ** 32 } }, RangeError, 'is not an unsigned 32-bit'],
    [{ namespace: 'team-a' }, TypeError, 'CreatePoolRequest.spec is missing'],
    ['team-a', TypeError, 'argument request: expected a CreatePoolRequest, got string'],
  ];
  for (const [request, error, words] of refused) {
    await assert.rejects(client.createPool(request), (e) => e instanceof error && e.message.includes(words), words);
  }
  assert.equal((await emulator.admin('GET', 'counters')).requests.pools || 0, before, 'nothing was sent');
  const u64 = new sdk.HttpRequestBuilder();
  assert.throws(() => u64.timeoutSecs(2 ** 53), RangeError, 'a u64 past 2^53 is never rounded');
  assert.doesNotThrow(() => u64.timeoutSecs(2n ** 63n).close(), 'a bigint carries all 64 bits');
  u64.close();
  assert.throws(() => u64.timeoutSecs(1), sdk.ObjectClosedError);
});
