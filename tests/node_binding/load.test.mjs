// Loading the package: it refuses a library whose declarations differ from
// those it was generated from, and one that cannot be loaded, with a message
// that says what to do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { PACKAGE, runtime, sdk } from './support.mjs';

const require = createRequire(`${PACKAGE}/index.cjs`); // koffi, as the package finds it

function load(dir, env = {}) {
  return spawnSync(process.execPath, ['-e', `require(${JSON.stringify(dir)})`],
    { env: { ...process.env, ...env }, encoding: 'utf8' });
}

test('a library whose checksums differ from the generated ones is refused at load', (t) => {
  const copy = mkdtempSync(join(tmpdir(), 'velmora-node-'));
  t.after(() => rmSync(copy, { recursive: true, force: true }));
  cpSync(PACKAGE, copy, { recursive: true, dereference: false });
  // The package as if generated from a library with another declaration of list_pools.
  const module = join(copy, 'tessel_sdk.cjs');
  const source = readFileSync(module, 'utf8');
  const line = source.match(/bind_velmora_sdk_checksum_method_velmoraclient_list_pools: \[0x([0-9a-f]{4})/);
  const other = ((parseInt(line[1], 16) + 1) & 0xffff).toString(16).padStart(4, '0');
  writeFileSync(module, source.replace(line[0], line[0].replace(line[1], other)));
  const refused = load(copy);
  assert.notEqual(refused.status, 0);
  assert.match(refused.stderr, new RegExp(`tessel_sdk: VelmoraClient.list_pools differs from the library's \\(checksum 0x${line[1]}, ` +
    `the binding was generated with 0x${other}\\); regenerate the binding from this library`));
  assert.equal(load(PACKAGE).status, 0, 'the package as generated loads');
});

test('a library that cannot be loaded is named, with the variable that chooses another', () => {
  const refused = load(PACKAGE, { VELMORA_SDK_LIBRARY: '/nonexistent/libvelmora_sdk.so' });
  assert.notEqual(refused.status, 0);
  assert.match(refused.stderr, /cannot load the Velmora SDK library "\/nonexistent\/libvelmora_sdk.so" \(set VELMORA_SDK_LIBRARY to its path\)/);
});

test('the ES module entry point is the CommonJS one, with the same classes', async () => {
  const esm = await import(`${PACKAGE}/index.mjs`);
  assert.equal(esm.VelmoraClient, sdk.VelmoraClient);
  assert.equal(esm.SdkError, sdk.SdkError);
  assert.deepEqual(Object.keys(esm).sort(), Object.keys(sdk).sort());
});

test('builders and pure functions round-trip records, enums, maps and objects through the library', () => {
  const json = sdk.PreservedJson.fromJson('{"b": [1, 2], "a": null}');
  const vm = new sdk.VmTemplateBuilder().containerDiskImage('img').nodeSelector({ zone: 'a', 'disk/type': 'ssd' })
    .runtime('Gvisor').tolerations([json]).cpuCores(4).build();
  assert.deepEqual(vm.nodeSelector, { zone: 'a', 'disk/type': 'ssd' });
  assert.equal(vm.runtime, 'Gvisor');
  assert.equal(vm.tolerations[0].toJson(), '{"a":null,"b":[1,2]}');
  assert.equal(vm.command, undefined, 'an absent optional field is left out');
  assert.throws(() => new sdk.VmTemplateBuilder().runtime('gvisor'), /expected one of "/);
  json.close();
  assert.equal(json.closed, true);
});

test("the library's wake queue drives the futures whenever the library has one", () => {
  const koffi = require('koffi');
  const lib = koffi.load(process.env.VELMORA_SDK_LIBRARY);
  let exported = true;
  try {
    lib.func('ffi_velmora_sdk_wake_queue_fd', 'int32_t', []);
  } catch {
    exported = false;
  }
  const expected = exported && process.env.VELMORA_NODE_WAKE_QUEUE !== 'off';
  assert.equal(runtime.futureCounters().wakeQueue, false, 'no future has run yet');
  new sdk.TemplateBuilder().close();
  const client = sdk.VelmoraClient.connectWithAccessTokenAndNativeHttpClient(
    { baseUrl: 'http://127.0.0.1:9/', poolPollIntervalMs: 1, poolPollLimit: 1, claimPollIntervalMs: 1, claimPollLimit: 1 }, 't');
  return client.listNamespaces().catch(() => {}).finally(() => {
    client.close();
    assert.equal(runtime.futureCounters().wakeQueue, expected);
  });
});
