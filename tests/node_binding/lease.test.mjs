// A sandbox leased from the gateway emulator end to end through the Node
// binding: with the built-in HTTP client, with an HttpClient written in JS,
// and through the scoped lease.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { sdk, startEmulator, NodeHttpClient } from './support.mjs';

const NAMESPACE = 'node-lease';
let emulator;
before(async () => { emulator = await startEmulator(); });
after(() => emulator.stop());
beforeEach(() => emulator.admin('POST', 'reset'));

function templateRequest() {
  const services = [{ name: 'web', targetPort: 8080, protocol: 'TCP' }, { name: 'ssh', targetPort: 22 }];
  const toleration = sdk.PreservedJson.fromJson('{"key": "gpu", "operator": "Exists", "effect": "NoSchedule"}');
  const vm = new sdk.VmTemplateBuilder().containerDiskImage('docker.io/library/ubuntu:24.04').services(services)
    .tolerations([toleration]).build();
  return { namespace: NAMESPACE, name: 'ubuntu-web', spec: { vmTemplate: vm } };
}

async function makePool(client) {
  const namespace = await client.createNamespace(NAMESPACE);
  assert.deepEqual([namespace.name, namespace.status], [NAMESPACE, 'Active']);
  const template = await client.createTemplate(templateRequest());
  assert.deepEqual(template.spec.vmTemplate.services.map((s) => s.name), ['web', 'ssh']);
  assert.deepEqual(template.spec.vmTemplate.tolerations.map((t) => t.toJson()),
    ['{"effect":"NoSchedule","key":"gpu","operator":"Exists"}'], 'kept verbatim by the gateway');
  const pool = await client.createPool({ namespace: NAMESPACE, spec: { replicas: 2, sandboxTemplateRef: { name: 'ubuntu-web' } } });
  assert.deepEqual([pool.metadata.namespace, pool.spec.replicas], [NAMESPACE, 2]);
  return pool;
}

async function leaseAndRelease(client) {
  const pool = await makePool(client);
  const claim = await client.createClaim({ pool });
  assert.match(claim.metadata.name, /^claim-/);
  const sandbox = await client.waitClaim(claim);
  assert.deepEqual([sandbox.namespace, sandbox.claim, sandbox.services], [NAMESPACE, claim.metadata.name, ['ssh', 'web']]);

  const request = { method: 'POST', url: 'ignored', headers: [{ name: 'x-test', value: '1' }], body: Buffer.from('hi') };
  const answer = await client.serviceRequest(sandbox, 'web', '/echo?x=1', request);
  const echo = JSON.parse(answer.body.toString());
  assert.deepEqual([answer.status, echo.method, echo.path, echo.query, echo.body], [200, 'POST', '/echo', 'x=1', 'hi']);

  const signed = await client.createSignedServiceUrl({ sandbox, service: 'web', label: 'node', expiresInSeconds: 600 });
  assert.deepEqual([signed.service, signed.label, signed.revokedAt], ['web', 'node', undefined]);
  assert.equal((await fetch(signed.url + 'status')).status, 200, 'no token at all');
  assert.deepEqual((await client.listSignedServiceUrls(sandbox)).map((u) => u.id), [signed.id]);

  const renewed = await client.renewClaim(claim, '2099-01-01T00:00:00Z');
  assert.equal(renewed.spec.lifecycle.shutdownTime, '2099-01-01T00:00:00Z');
  assert.equal(await client.deleteClaim(claim), undefined);
  assert.equal(await client.deletePool(pool), undefined);
  await assert.rejects(client.getNamespace(NAMESPACE), (e) => e instanceof sdk.SdkError.Status && e.status === 404);
}

test('a lease with the built-in HTTP client', async () => {
  const client = sdk.VelmoraClient.connectWithNativeHttpClient(emulator.configuration());
  try {
    await leaseAndRelease(client);
  } finally {
    client.close();
  }
  assert.equal((await emulator.admin('GET', 'counters')).tokens_issued, 1, 'one token served every request');
});

test('a lease with an HttpClient written in JS', async () => {
  const http = new NodeHttpClient();
  const client = sdk.VelmoraClient.connect(emulator.configuration(), http);
  try {
    await leaseAndRelease(client);
  } finally {
    client.close();
  }
  const counted = (await emulator.admin('GET', 'counters')).requests;
  const library = Object.entries(counted).filter(([route]) => route !== 'admin' && route !== 'signed').reduce((n, [, c]) => n + c, 0);
  assert.equal(http.exchanges, library, 'every exchange, the token request included, crossed the callback table');
});
