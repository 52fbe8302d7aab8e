"""A sandbox leased from the gateway emulator end to end through the
generated binding: with the built-in HTTP client, with an HttpClient written
in Python, and with a token provider written in Python."""
import asyncio
import json
import unittest
import urllib.request

import tessel_sdk as sdk
import velmora_sdk_schema as schema
from support import Emulator, EmulatorTokens, StdlibHttpClient

NAMESPACE = "py-lease"


def template_request() -> sdk.CreateTemplateRequest:
    services = [schema.SandboxService("web", 8080, schema.ServiceProtocol.TCP), schema.SandboxService("ssh", 22, None)]
    toleration = schema.PreservedJson.from_json('{"key": "gpu", "operator": "Exists", "effect": "NoSchedule"}')
    vm = (schema.VmTemplateBuilder().container_disk_image("docker.io/library/ubuntu:24.04").services(services)
          .tolerations([toleration]).build())
    return sdk.CreateTemplateRequest(NAMESPACE, "ubuntu-web", schema.KavriSandboxTemplateSpec(vm))


async def lease_and_release(test: unittest.TestCase, client: sdk.VelmoraClient) -> None:
    namespace = await client.create_namespace(NAMESPACE)
    test.assertEqual((namespace.name, namespace.status), (NAMESPACE, "Active"))
    template = await client.create_template(template_request())
    test.assertEqual([s.name for s in template.spec.vm_template.services], ["web", "ssh"])
    test.assertEqual([t.to_json() for t in template.spec.vm_template.tolerations],
                     ['{"effect":"NoSchedule","key":"gpu","operator":"Exists"}'], "kept verbatim by the gateway")

    spec = schema.KavriSandboxWarmPoolSpec(2, schema.SandboxTemplateRef("ubuntu-web"), None)
    pool = await client.create_pool(sdk.CreatePoolRequest(NAMESPACE, spec))
    test.assertEqual((pool.metadata.namespace, pool.spec.replicas), (NAMESPACE, 2))
    claim = await client.create_claim(sdk.CreateClaimRequest(pool, None))
    test.assertTrue(claim.metadata.name.startswith("claim-"))
    sandbox = await client.wait_claim(claim)
    test.assertEqual((sandbox.namespace, sandbox.claim, sandbox.services), (NAMESPACE, claim.metadata.name, ["ssh", "web"]))

    request = sdk.HttpRequest("POST", "ignored", [sdk.HttpHeader("x-test", "1")], b"hi")
    answer = await client.service_request(sandbox, "web", "/echo?x=1", request)
    echo = json.loads(answer.body)
    test.assertEqual((answer.status, echo["method"], echo["path"], echo["query"], echo["body"]),
                     (200, "POST", "/echo", "x=1", "hi"))

    signed = await client.create_signed_service_url(sdk.CreateSignedServiceUrlRequest(sandbox, "web", "python", 600))
    test.assertEqual((signed.service, signed.label, signed.revoked_at), ("web", "python", None))
    with urllib.request.urlopen(signed.url + "status") as fetched:  # no token at all
        test.assertEqual(fetched.status, 200)
    listed = await client.list_signed_service_urls(sandbox)
    test.assertEqual([u.id for u in listed], [signed.id])

    renewed = await client.renew_claim(claim, "2099-01-01T00:00:00Z")
    test.assertEqual(renewed.spec.lifecycle.shutdown_time, "2099-01-01T00:00:00Z")
    test.assertIsNone(await client.delete_claim(claim))
    test.assertIsNone(await client.delete_pool(pool))
    with test.assertRaises(sdk.SdkError.Status) as gone:
        await client.get_namespace(NAMESPACE)
    test.assertEqual(gone.exception.status, 404, "the pool's namespace went with it")


class LeaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.emulator = Emulator()

    @classmethod
    def tearDownClass(cls):
        cls.emulator.stop()

    def setUp(self):
        self.emulator.admin("POST", "reset")

    def library_requests(self) -> int:
        """What the emulator saw, less the admin calls and the signed URL fetched without the library."""
        counted = self.emulator.counters()["requests"]
        return sum(n for route, n in counted.items() if route not in ("admin", "signed"))

    def test_with_the_built_in_http_client(self):
        with sdk.VelmoraClient.connect_with_native_http_client(self.emulator.configuration()) as client:
            asyncio.run(lease_and_release(self, client))
        self.assertEqual(self.emulator.counters()["tokens_issued"], 1, "one token served every request")

    def test_with_an_http_client_written_in_python(self):
        http = StdlibHttpClient()
        with sdk.VelmoraClient.connect(self.emulator.configuration(), http) as client:
            asyncio.run(lease_and_release(self, client))
        # Every exchange, the token request included, crossed the callback protocol.
        self.assertEqual(http.exchanges, self.library_requests())
        self.assertEqual(self.emulator.counters()["requests"]["token"], 1)

    def test_with_a_token_provider_and_an_http_client_written_in_python(self):
        http, tokens = StdlibHttpClient(), EmulatorTokens(self.emulator)
        configuration = self.emulator.token_provider_configuration()
        with sdk.VelmoraClient.connect_with_access_token_provider(configuration, tokens, http) as client:
            asyncio.run(lease_and_release(self, client))
        self.assertEqual(http.exchanges, self.library_requests() - 1, "the provider fetched the one token itself")
        self.assertFalse(any(tokens.asked), "no token was refused, so none was forced")
        self.assertEqual(self.emulator.counters()["tokens_issued"], 1)

    def test_a_refused_token_is_fetched_again_from_the_provider(self):
        tokens = EmulatorTokens(self.emulator)
        configuration = self.emulator.token_provider_configuration()
        with sdk.VelmoraClient.connect_with_access_token_provider_and_native_http_client(configuration, tokens) as client:
            client.list_namespaces_blocking()
            self.emulator.admin("POST", "clock", '{"advance_seconds": 7200}')  # the token expires
            self.assertEqual(client.list_namespaces_blocking(), [])
        self.assertEqual(tokens.asked[-1], True, "the 401 asked the provider for a fresh token")


async def scoped_pool(client: sdk.VelmoraClient, namespace: str) -> sdk.Pool:
    await client.create_namespace(namespace)
    vm = schema.VmTemplateBuilder().container_disk_image("img").services([schema.SandboxService("web", 8080, None)]).build()
    await client.create_template(sdk.CreateTemplateRequest(namespace, "tpl", schema.KavriSandboxTemplateSpec(vm)))
    spec = schema.KavriSandboxWarmPoolSpec(1, schema.SandboxTemplateRef("tpl"), None)
    return await client.create_pool(sdk.CreatePoolRequest(namespace, spec))


class ScopedLeaseTest(unittest.TestCase):
    """async with client.lease(pool): bound on entry, released on exit, also
    when the block raises or the wait fails."""

    def test_the_claim_lives_as_long_as_the_block(self):
        emulator = Emulator()
        self.addCleanup(emulator.stop)

        async def run(client):
            pool = await scoped_pool(client, "scoped")
            with self.assertRaises(ZeroDivisionError):
                async with client.lease(pool, name="scoped-1") as sandbox:
                    self.assertEqual((sandbox.claim, sandbox.services), ("scoped-1", ["web"]))
                    self.assertEqual(len(await client.list_claims("scoped")), 1)
                    1 / 0
            self.assertEqual(await client.list_claims("scoped"), [], "released although the block raised")

        with sdk.VelmoraClient.connect_with_native_http_client(emulator.configuration()) as client:
            asyncio.run(run(client))

    def test_a_wait_that_fails_leaves_no_claim(self):
        emulator = Emulator("--sandbox-ready-ms", "600000")
        self.addCleanup(emulator.stop)

        async def run(client):
            pool = await scoped_pool(client, "never")
            with self.assertRaises(sdk.SdkError.ClaimTimeout):
                async with client.lease(pool):
                    self.fail("the sandbox is never bound")
            self.assertEqual(await client.list_claims("never"), [])

        configuration = emulator.configuration(claim_poll_interval_ms=10, claim_poll_limit=3)
        with sdk.VelmoraClient.connect_with_native_http_client(configuration) as client:
            asyncio.run(run(client))


if __name__ == "__main__":
    unittest.main()
