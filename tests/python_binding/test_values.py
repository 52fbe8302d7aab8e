"""Values through the library and back: builders with chained setters,
PreservedJson objects inside records, functions of records, and objects that
give their reference back exactly once."""
import copy
import gc
import pickle
import unittest

import tessel_sdk as sdk
import velmora_runtime as rt
import velmora_sdk_schema as schema
from support import json_response, scripted_client

META = sdk.ResourceMetadata("team-a", "tpl", None, None)
REF = schema.SandboxTemplateRef("tpl")


def pool(replicas: int, status) -> sdk.Pool:
    spec = schema.KavriSandboxWarmPoolSpec(replicas, REF, None)
    return sdk.Pool("kavri.velmora.dev/v1alpha1", "KavriSandboxWarmPool", META, spec, status)


class BuilderTest(unittest.TestCase):
    def test_builders_build_the_record_their_setters_describe(self):
        header = sdk.HttpHeader("accept", "*/*")
        cases = [
            (sdk.TemplateBuilder().api_version("v").kind("K").metadata(META).spec(
                schema.KavriSandboxTemplateSpec(schema.VmTemplateBuilder().container_disk_image("img").build())),
             sdk.Template("v", "K", META, schema.KavriSandboxTemplateSpec(schema.VmTemplate(
                 "img", None, None, None, None, None, None, None, None, None, None, None, None, None, None)))),
            (sdk.CreateClaimRequestBuilder().pool(pool(1, None)), sdk.CreateClaimRequest(pool(1, None), None)),
            (sdk.HttpRequestBuilder().method("GET").url("https://x/").headers([header]).timeout_secs(5),
             sdk.HttpRequest("GET", "https://x/", [header], None, timeout_secs=5)),
            (sdk.VelmoraTokenProviderConfigurationBuilder().base_url("u").pool_poll_interval_ms(0).pool_poll_limit(0)
             .claim_poll_interval_ms(0).claim_poll_limit(0), sdk.VelmoraTokenProviderConfiguration("u", 0, 0, 0, 0)),
            (schema.KavriSandboxWarmPoolSpecBuilder().replicas(3).sandbox_template_ref(REF).ttl_seconds_after_created(60),
             schema.KavriSandboxWarmPoolSpec(3, REF, None, ttl_seconds_after_created=60)),
            (schema.SandboxServiceBuilder().name("web").target_port(8080).protocol(schema.ServiceProtocol.UDP),
             schema.SandboxService("web", 8080, schema.ServiceProtocol.UDP)),
        ]
        for builder, record in cases:
            with self.subTest(record=type(record).__name__), builder:
                self.assertEqual(builder.build(), record)

    def test_a_setter_leaves_its_builder_unchanged(self):
        empty = sdk.CreateUserApiKeyRequestBuilder()
        named = empty.name("ci")
        with self.assertRaises(sdk.SdkBuildError.MissingRequiredField) as raised:
            empty.scope([]).build()
        self.assertEqual(raised.exception.field, "name")
        self.assertEqual(named.scope(["read"]).build(), sdk.CreateUserApiKeyRequest("ci", ["read"]))
        self.assertEqual(named.scope([]).build(), sdk.CreateUserApiKeyRequest("ci", []), "named is reusable")


class PreservedJsonTest(unittest.TestCase):
    def test_from_json_and_back(self):
        for text, kept in [('{"b": 1, "a": [true, null]}', '{"a":[true,null],"b":1}'),
                           ('{"big": 18446744073709551615, "s": "\\u00e9"}', '{"big":18446744073709551615,"s":"é"}')]:
            with self.subTest(text=text), schema.PreservedJson.from_json(text) as value:
                self.assertEqual(value.to_json(), kept)

    def test_objects_inside_a_record_cross_and_come_back_as_new_references(self):
        toleration = schema.PreservedJson.from_json('{"key": "gpu", "operator": "Exists"}')
        probes = schema.PreservedJson.from_json('{"readiness": {"tcp": 22}}')
        vm = schema.VmTemplateBuilder().container_disk_image("img").tolerations([toleration, toleration]).probes(probes).build()
        self.assertEqual([t.to_json() for t in vm.tolerations], ['{"key":"gpu","operator":"Exists"}'] * 2)
        self.assertEqual(vm.probes.to_json(), '{"readiness":{"tcp":22}}')
        self.assertIsNot(vm.tolerations[0], toleration)
        for returned in [*vm.tolerations, vm.probes]:
            returned.close()
        self.assertEqual(toleration.to_json(), '{"key":"gpu","operator":"Exists"}', "the caller's own is still there")


class FunctionTest(unittest.TestCase):
    def test_the_display_status_of_a_pool(self):
        cases = [(pool(0, schema.KavriSandboxWarmPoolStatus(None, None, None)), sdk.PoolDisplayStatusKind.SCALED_TO_ZERO),
                 (pool(3, None), sdk.PoolDisplayStatusKind.UNKNOWN)]
        for value, kind in cases:
            with self.subTest(kind=kind):
                self.assertEqual(sdk.pool_display_status(value).kind, kind)
        self.assertEqual(sdk.healthy_pool_display_status(),
                         sdk.PoolDisplayStatus(sdk.PoolDisplayStatusKind.HEALTHY, "Healthy", "#2ea043"))


class HandleTest(unittest.TestCase):
    """A client built with a Python HttpClient shows when the library destroys
    it: it then gives the HttpClient back."""

    def setUp(self):
        gc.collect()
        self.before = len(rt.foreign_objects)

    def callback_objects(self) -> int:
        gc.collect()
        return len(rt.foreign_objects) - self.before

    def test_every_reference_is_given_back_once(self):
        client, _ = scripted_client(lambda request: json_response(200, []))
        twin = copy.copy(client)
        client.close()
        self.assertEqual(self.callback_objects(), 1, "the copy holds a reference of its own")
        self.assertEqual(twin.list_namespaces_blocking(), [])
        del twin
        self.assertEqual(self.callback_objects(), 0, "collected: the last reference was given back")

    def test_a_library_object_cannot_be_pickled(self):
        with sdk.TemplateBuilder() as builder, self.assertRaises(TypeError):
            pickle.dumps(builder)


if __name__ == "__main__":
    unittest.main()
