// The typed example run for real: a TypeScript HttpClient over fetch and a
// TypeScript AccessTokenProvider carry a scoped lease from the emulator.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { connectWithTokens, leaseOnce } from '../../examples/node/typed_lease';

interface Ready { base_url: string; token_url: string; client_id: string; client_secret: string }

test('a TypeScript HttpClient and AccessTokenProvider lease a sandbox in a scope', async () => {
  const emulator = spawn(process.env.VELMORA_EMULATOR as string, ['--port', '0', '--exit-with-parent',
    '--exit-after-seconds', '120', '--sandbox-ready-ms', '100', '--operator-interval-ms', '10'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const [line] = await once(createInterface({ input: emulator.stdout }), 'line');
    const ready: Ready = JSON.parse(line);
    let fetched = 0;
    const fetchToken = async (): Promise<string> => {
      fetched++;
      const answer = await fetch(ready.token_url, {
        method: 'POST', body: 'grant_type=client_credentials',
        headers: {
          authorization: `Basic ${Buffer.from(`${ready.client_id}:${ready.client_secret}`).toString('base64')}`,
          'content-type': 'application/x-www-form-urlencoded',
        },
      });
      return ((await answer.json()) as { access_token: string }).access_token;
    };
    using client = connectWithTokens(ready.base_url, fetchToken);
    await client.createNamespace('typed');
    const vm = { containerDiskImage: 'img', services: [{ name: 'web', targetPort: 8080 }] };
    await client.createTemplate({ namespace: 'typed', name: 'tpl', spec: { vmTemplate: vm } });
    await client.createPool({ namespace: 'typed', spec: { replicas: 1, sandboxTemplateRef: { name: 'tpl' } } });
    assert.deepEqual(await leaseOnce(client, 'typed'), ['web']);
    assert.deepEqual(await client.listClaims('typed'), [], 'the lease ended with its scope');
    assert.equal(fetched, 1);
  } finally {
    emulator.kill();
  }
});
