"""Failures reach Python as the right exception: declared errors as their
variant's class with its fields, the library's unexpected failures as
InternalError, bad arguments as TypeError or ValueError before anything is
sent, and none of them leaves a reference behind."""
import asyncio
import gc
import unittest

import tessel_sdk as sdk
import velmora_runtime as rt
import velmora_sdk_schema as schema
from support import GATEWAY, ScriptedHttpClient, json_response, scripted_client


def answer_not_found(request):
    return sdk.HttpResponse(404, [], b"no such namespace")


def answer_not_json(request):
    return sdk.HttpResponse(200, [], b"{not json")


def refuse(request):
    raise sdk.HttpError.Transport("connection refused")


def crash(request):
    raise ZeroDivisionError("boom")


def answer_a_string(request):
    return "not a response"


class StaticTokens(sdk.AccessTokenProvider):
    def __init__(self, token):
        self.token = token

    async def get_access_token(self, force_refresh):
        if self.token is None:
            raise sdk.AccessTokenProviderError.Failed("offline")
        return self.token


class DeclaredErrorsTest(unittest.TestCase):
    def test_operation_errors_arrive_as_their_variant_with_their_fields(self):
        cases = [  # (answer, name asked for, variant, fields)
            (answer_not_found, "team-a", sdk.SdkError.Status,
             {"operation": "get namespace", "status": 404, "body": "no such namespace"}),
            (answer_not_found, "Team_A", sdk.SdkError.InvalidResourceName,
             {"field": "namespace", "value": "Team_A"}),
            (refuse, "team-a", sdk.SdkError.Transport, {"reason": "connection refused"}),
            (answer_not_json, "team-a", sdk.SdkError.Body, {}),
        ]
        for answer, name, variant, fields in cases:
            with self.subTest(variant=variant.__name__):
                client, http = scripted_client(answer)
                with client, self.assertRaises(variant) as raised:
                    asyncio.run(client.get_namespace(name))
                error = raised.exception
                self.assertIsInstance(error, sdk.SdkError)
                self.assertEqual({k: getattr(error, k) for k in fields}, fields)
                if variant is sdk.SdkError.InvalidResourceName:
                    self.assertTrue(error.reason)
                    self.assertEqual(http.requests, [], "nothing is sent for a bad name")

    def test_a_body_that_is_not_utf8_is_a_body_error(self):
        bodies = [b'{"name":"caf\xc3', b'{"name":"a\x80b"}', b'{"name":"\xc0\xaf"}', b'[]\xff']
        for body in bodies:
            with self.subTest(body=body):
                client, _ = scripted_client(lambda request: sdk.HttpResponse(200, [], body))
                with client, self.assertRaises(sdk.SdkError.Body) as raised:
                    client.list_namespaces_blocking()
                self.assertTrue(raised.exception.reason)

    def test_a_token_providers_failure_is_a_token_error(self):
        configuration = sdk.VelmoraTokenProviderConfiguration(GATEWAY, 1, 1, 1, 1)
        http = ScriptedHttpClient(lambda request: json_response(200, []))
        with sdk.VelmoraClient.connect_with_access_token_provider(configuration, StaticTokens(None), http) as client:
            with self.assertRaises(sdk.SdkError.Token) as raised:
                client.list_namespaces_blocking()
        self.assertEqual(raised.exception.reason, "access token unavailable: offline")
        self.assertEqual(http.requests, [])

    def test_constructor_and_builder_errors(self):
        cases = [
            (lambda: sdk.VelmoraClient.connect_with_access_token_and_native_http_client(
                sdk.VelmoraTokenProviderConfiguration("ftp://gw.example/", 1, 1, 1, 1), "token"),
             sdk.SdkError.Configuration, {"reason": "base_url must be an absolute HTTP or HTTPS URL"}),
            (lambda: sdk.TemplateBuilder().api_version("v1").build(),
             sdk.SdkBuildError.MissingRequiredField, {"record_type": "Template", "field": "kind"}),
            (lambda: schema.SandboxServiceBuilder().name("web").build(),
             schema.SchemaBuildError.MissingRequiredField, {"record_type": "SandboxService", "field": "target_port"}),
            (lambda: schema.PreservedJson.from_json("[1"), schema.JsonValueError.Invalid, {}),
        ]
        for make, variant, fields in cases:
            with self.subTest(variant=variant.__qualname__), self.assertRaises(variant) as raised:
                make()
            self.assertEqual({k: getattr(raised.exception, k) for k in fields}, fields)

    def test_a_declared_error_reads_and_prints_as_its_variant(self):
        error = sdk.SdkError.Status("get pool", 403, "denied")
        self.assertEqual(str(error), "SdkError.Status(operation='get pool', status=403, body='denied')")
        self.assertEqual(error.args, ("get pool", 403, "denied"))
        self.assertIsInstance(sdk.SdkError.ClaimTimeout(), rt.VelmoraError)


class UnexpectedFailuresTest(unittest.TestCase):
    def test_a_python_http_client_that_fails_otherwise_ends_the_operation(self):
        for answer, text in [(crash, "ZeroDivisionError: boom"), (answer_a_string, "str")]:
            with self.subTest(text=text):
                client, _ = scripted_client(answer)
                with client, self.assertRaises(rt.InternalError) as raised:
                    client.get_namespace_blocking("team-a")
                self.assertIn(text, str(raised.exception))


class BadArgumentsTest(unittest.TestCase):
    def setUp(self):
        gc.collect()
        self.callback_objects = len(rt.foreign_objects)
        self.client, self.http = scripted_client(lambda request: json_response(200, []))

    def tearDown(self):
        self.client.close()
        gc.collect()
        self.assertEqual(len(rt.foreign_objects), self.callback_objects,
                         "the library released the caller's HttpClient: no reference to the client was left behind")

    def test_a_value_of_the_wrong_type_is_refused_before_anything_is_sent(self):
        spec = schema.KavriSandboxWarmPoolSpec(2, schema.SandboxTemplateRef("tpl"), None)
        cases = [  # (request, error, words of the message)
            (sdk.CreatePoolRequest("team-a", "not a spec"), TypeError, "CreatePoolRequest.spec: expected KavriSandboxWarmPoolSpec"),
            (sdk.CreatePoolRequest(7, spec), TypeError, "CreatePoolRequest.namespace: expected a str, got int"),
            (sdk.CreatePoolRequest("team-a", schema.KavriSandboxWarmPoolSpec(-1, spec.sandbox_template_ref, None)),
             ValueError, "KavriSandboxWarmPoolSpec.replicas: -1 is not an unsigned 32-bit integer"),
            (sdk.CreatePoolRequest("team-a", schema.KavriSandboxWarmPoolSpec(True, spec.sandbox_template_ref, None)),
             TypeError, "expected an int, got bool"),
            ("team-a", TypeError, "argument 'request': expected CreatePoolRequest, got str"),
        ]
        for request, error, words in cases:
            with self.subTest(words=words), self.assertRaises(error) as raised:
                asyncio.run(self.client.create_pool(request))
            self.assertIn(words, str(raised.exception))
        self.assertEqual(self.http.requests, [])

    def test_a_refused_argument_gives_back_the_references_lent_before_it(self):
        configuration = sdk.VelmoraTokenProviderConfiguration(GATEWAY, 1, 1, 1, 1)
        with self.assertRaises(TypeError) as raised:
            sdk.VelmoraClient.connect_with_access_token_provider(configuration, StaticTokens("t"), "not an HttpClient")
        self.assertIn("argument 'http_client': expected an implementation of HttpClient", str(raised.exception))
        # The token provider was lent to the library before the HttpClient was refused.
        self.assertEqual(len(rt.foreign_objects), self.callback_objects + 1)

    def test_a_closed_object_is_refused(self):
        builder = sdk.TemplateBuilder()
        builder.close()
        builder.close()  # once is enough; twice is harmless
        with self.assertRaises(rt.ObjectClosedError):
            builder.api_version("v1")
        self.client.close()
        with self.assertRaises(rt.ObjectClosedError):
            asyncio.run(self.client.list_namespaces())


if __name__ == "__main__":
    unittest.main()
