// What the Node binding's tests share: the gateway emulator as a child
// process, the binding's package, and an HttpClient written with node:http.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { request as httpRequest } from 'node:http';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
export const PACKAGE = process.env.VELMORA_NODE_PACKAGE;
if (!PACKAGE) throw new Error('VELMORA_NODE_PACKAGE names the built Node package (build/node)');
export const sdk = require(PACKAGE);

/** velmora-gateway-emulator on a free port; stop() ends it. */
export async function startEmulator(...args) {
  const path = process.env.VELMORA_EMULATOR;
  if (!path) throw new Error('VELMORA_EMULATOR names the gateway emulator');
  const child = spawn(path, ['--port', '0', '--exit-with-parent', '--exit-after-seconds', '300',
    '--sandbox-ready-ms', '100', '--operator-interval-ms', '10', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the emulator exited with ${code} before it was ready`)));
  });
  lines.close();
  const ready = JSON.parse(first);
  return {
    ...ready,
    stop() { child.kill(); },
    async admin(method, path, body) {
      const answer = await fetch(ready.admin_url + path, { method, body });
      const text = await answer.text();
      return text ? JSON.parse(text) : null;
    },
    configuration(claimPollIntervalMs = 50, claimPollLimit = 200) {
      return {
        baseUrl: ready.base_url, tokenUrl: ready.token_url,
        credentials: new sdk.VelmoraCredentials(ready.client_id, ready.client_secret),
        poolPollIntervalMs: 1000, poolPollLimit: 10, claimPollIntervalMs, claimPollLimit,
      };
    },
  };
}

/** Carries each exchange with node:http, on the JS thread's event loop. */
export class NodeHttpClient {
  constructor() { this.exchanges = 0; }

  async execute(request, { signal }) {
    this.exchanges++;
    const headers = {};
    for (const h of request.headers) headers[h.name] = h.value;
    return new Promise((resolve, reject) => {
      const req = httpRequest(request.url, { method: request.method, headers, signal }, (answer) => {
        const chunks = [];
        answer.on('data', (c) => chunks.push(c));
        answer.on('end', () => resolve({
          status: answer.statusCode,
          headers: Object.entries(answer.headers).flatMap(([name, v]) => [].concat(v).map((value) => ({ name, value }))),
          body: Buffer.concat(chunks),
        }));
        answer.on('error', (e) => reject(new sdk.HttpError.Transport({ reason: e.message })));
      });
      req.on('error', (e) => reject(new sdk.HttpError.Transport({ reason: `${e.name}: ${e.message}` })));
      req.end(request.body);
    });
  }
}

/** The runtime beside the generated modules (counters for the tests). */
export const runtime = require(`${PACKAGE}/runtime/index.cjs`);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A namespace with a template of services web and ssh, and a pool of it. */
export async function makePool(client, namespace, replicas = 1) {
  await client.createNamespace(namespace);
  const vm = { containerDiskImage: 'img', services: [{ name: 'web', targetPort: 8080 }, { name: 'ssh', targetPort: 22 }] };
  await client.createTemplate({ namespace, name: 'tpl', spec: { vmTemplate: vm } });
  return client.createPool({ namespace, spec: { replicas, sandboxTemplateRef: { name: 'tpl' } } });
}
