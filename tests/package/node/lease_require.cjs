'use strict';
// The installed npm package through require(): its version, a scoped lease
// and a call through the gateway's proxy.
//
//     node lease_require.cjs VERSION BASE_URL TOKEN_URL CLIENT_ID CLIENT_SECRET
const assert = require('node:assert/strict');
const sdk = require('velmora-sdk');

async function main() {
  const [version, baseUrl, tokenUrl, clientId, clientSecret] = process.argv.slice(2);
  assert.equal(require('velmora-sdk/package.json').version, version);
  assert.equal(sdk.sdkVersion(), version, 'the library inside reports the package version');
  const client = sdk.VelmoraClient.connectWithNativeHttpClient({
    baseUrl, tokenUrl, credentials: new sdk.VelmoraCredentials(clientId, clientSecret),
    poolPollIntervalMs: 1000, poolPollLimit: 10, claimPollIntervalMs: 50, claimPollLimit: 200,
  });
  try {
    await client.createNamespace('required');
    const vm = { containerDiskImage: 'img', services: [{ name: 'web', targetPort: 8080 }] };
    await client.createTemplate({ namespace: 'required', name: 'tpl', spec: { vmTemplate: vm } });
    const pool = await client.createPool({ namespace: 'required', spec: { replicas: 1, sandboxTemplateRef: { name: 'tpl' } } });
    const lease = await client.lease(pool);
    try {
      const answer = await client.serviceRequest(lease.sandbox, 'web', '/hello', { method: 'GET', url: '', headers: [] });
      assert.equal(answer.status, 200);
    } finally {
      await lease.release();
    }
    assert.deepEqual(await client.listClaims('required'), [], 'the lease was released');
    await client.deletePool(pool);
    console.log(`velmora-sdk ${sdk.sdkVersion()} through require(): leased ${lease.sandbox.name}, HTTP 200 from web`);
  } finally {
    client.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
