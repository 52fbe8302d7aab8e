#!/usr/bin/env node
// Leases a sandbox from a gateway end to end with the generated Node binding,
// and prints what each step did and how long it took.
//
//     lease_sandbox.mjs BASE_URL TOKEN_URL CLIENT_ID CLIENT_SECRET
//
// The package is built into build/node (VELMORA_NODE_PACKAGE names it); it
// loads the library from $VELMORA_SDK_LIBRARY, else from where it was
// generated. `make demo` runs this against the local gateway emulator.
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const built = process.env.VELMORA_NODE_PACKAGE;
const sdk = await import(built ? pathToFileURL(resolve(built, 'index.mjs')).href : 'velmora-sdk');

const NAMESPACE = 'node-demo';
const TEMPLATE = 'ubuntu-web';
const started = performance.now();
const ms = (since) => performance.now() - since;
const column = (value, width) => value.toFixed(0).padStart(width);

/** Awaits one operation and prints when it began and how long it took. */
async function step(name, operation) {
  const begin = performance.now();
  let value;
  try {
    value = await operation();
  } catch (error) {
    if (!(error instanceof sdk.SdkError)) throw error;
    console.error(`${name} failed: ${error.name}: ${error.message}`);
    process.exit(1);
  }
  process.stdout.write(`${column(begin - started, 8)} ms  ${name.padEnd(28)} ${column(ms(begin), 6)} ms  `);
  return value;
}

async function lease(client) {
  await step('create namespace', () => client.createNamespace(NAMESPACE));
  console.log(`${NAMESPACE} (the token was fetched with client credentials first)`);

  const services = [{ name: 'web', targetPort: 8080 }, { name: 'ssh', targetPort: 22 }];
  const vm = new sdk.VmTemplateBuilder().containerDiskImage('docker.io/library/ubuntu:24.04').services(services).build();
  await step('create template', () => client.createTemplate({ namespace: NAMESPACE, name: TEMPLATE, spec: { vmTemplate: vm } }));
  console.log(`${TEMPLATE} with services web and ssh`);

  const spec = { replicas: 2, sandboxTemplateRef: { name: TEMPLATE } };
  const pool = await step('create pool', () => client.createPool({ namespace: NAMESPACE, spec }));
  console.log(`${NAMESPACE}, 2 warm sandboxes`);

  const claim = await step('create claim', () => client.createClaim({ pool }));
  console.log(claim.metadata.name);
  const sandbox = await step('wait until bound', () => client.waitClaim(claim));
  console.log(`sandbox ${sandbox.name}`);

  const request = { method: 'GET', url: '', headers: [{ name: 'accept', value: 'application/json' }] };
  const answer = await step('call web through the proxy', () => client.serviceRequest(sandbox, 'web', '/hello?from=demo', request));
  console.log(`HTTP ${answer.status} from the echo service`);

  const signing = { sandbox, service: 'web', label: 'demo link', expiresInSeconds: 600 };
  const signed = await step('create signed URL', () => client.createSignedServiceUrl(signing));
  console.log('valid for 10 minutes');
  const listed = await step('list signed URLs', () => client.listSignedServiceUrls(sandbox));
  console.log(`${listed.length} for ${claim.metadata.name}`);

  const begin = performance.now();
  const fetched = await fetch(signed.url);
  const size = (await fetched.arrayBuffer()).byteLength;
  console.log(`${column(begin - started, 8)} ms  ${'fetch it without a token'.padEnd(28)} ${column(ms(begin), 6)} ms  ` +
              `HTTP ${fetched.status}, ${size} bytes from the echo service`);

  const shutdown = new Date(Date.now() + 30 * 60 * 1000).toISOString().replace(/\.\d+Z$/, 'Z');
  await step('renew the lease', () => client.renewClaim(claim, shutdown));
  console.log(`until ${shutdown}`);
  await step('release the claim', () => client.deleteClaim(claim));
  console.log(claim.metadata.name);
  await step('delete the pool', () => client.deletePool(pool));
  console.log(`${NAMESPACE} and its namespace`);
}

async function main() {
  const args = process.argv.slice(2);
  if (args.length !== 4) {
    console.error('usage: lease_sandbox.mjs BASE_URL TOKEN_URL CLIENT_ID CLIENT_SECRET');
    process.exit(2);
  }
  const [baseUrl, tokenUrl, clientId, clientSecret] = args;
  const configuration = {
    baseUrl, tokenUrl, credentials: new sdk.VelmoraCredentials(clientId, clientSecret),
    poolPollIntervalMs: 1000, poolPollLimit: 10, // unused
    claimPollIntervalMs: 100, claimPollLimit: 200, // a claim is read every 100 ms, 200 times at most
  };
  let client;
  try {
    client = sdk.VelmoraClient.connectWithNativeHttpClient(configuration);
  } catch (error) {
    console.error(`connect failed: ${error.name}: ${error.message}`);
    process.exit(1);
  }
  try {
    console.log(`Leasing a sandbox from ${baseUrl} with the Node binding\n`);
    await lease(client);
  } finally {
    client.close();
  }
  console.log(`\nDone in ${ms(started).toFixed(0)} ms.`);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
