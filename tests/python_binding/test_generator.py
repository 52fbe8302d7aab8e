"""The generator against the built library: every description decodes, the
descriptions and the exports match, every checksum function returns the fold
of its description's bytes, and a binding generated from other descriptions
refuses to load."""
import ctypes
import dataclasses
import os
import subprocess
import sys
import tempfile
import unittest

import generate
from velmora_bindgen.data_writer import write_record
from velmora_interface import description as d
from velmora_interface.interface import Interface, _check_exports, read_interface
from velmora_bindgen.module_writer import write_module
from velmora_bindgen.type_writer import TypeWriter

LIBRARY = os.environ["VELMORA_SDK_LIBRARY"]


def setUpModule():
    global interface
    interface = read_interface(LIBRARY)


def callable_named(obj: str, name: str) -> d.Callable:
    return next(i for i in interface.items.values() if isinstance(i, d.Callable) and (i.object, i.name) == (obj, name))


class ChecksumTest(unittest.TestCase):
    def test_the_fold_of_known_fnv_values(self):
        # FNV-1a 64 of "" is the offset basis, of "a" 0xaf63dc4c8601ec8c; each folded to 16 bits.
        fold = lambda h: (h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF
        self.assertEqual(d.checksum(b""), fold(0xCBF29CE484222325))
        self.assertEqual(d.checksum(b"a"), fold(0xAF63DC4C8601EC8C))

    def test_every_checksum_function_returns_the_fold_of_its_symbols_bytes(self):
        lib = ctypes.CDLL(LIBRARY)
        checksums = interface.checksums()
        self.assertEqual(len(checksums), len([i for i in interface.items.values() if isinstance(i, d.Callable)]))
        for symbol, value in checksums.items():
            fn = getattr(lib, symbol)
            fn.argtypes, fn.restype = [], ctypes.c_uint16
            self.assertEqual(fn(), value, symbol)

    def test_changing_only_a_docstring_changes_the_checksum(self):
        renew = callable_named("VelmoraClient", "renew_claim")
        original = interface.descriptions[d.meta_symbol(renew)]
        changed = d.encode(dataclasses.replace(renew, doc=renew.doc + " Renew early."))
        self.assertEqual(d.decode(changed).doc, renew.doc + " Renew early.")
        self.assertNotEqual(d.checksum(changed), d.checksum(original))


class DescriptionTest(unittest.TestCase):
    def test_every_description_decodes_and_encodes_back_to_its_bytes(self):
        self.assertGreater(len(interface.descriptions), 100)
        for symbol, data in interface.descriptions.items():
            self.assertEqual(d.encode(d.decode(data)), data, symbol)

    def test_descriptions_and_exports_match(self):
        self.assertEqual(interface.problems, [])
        namespaces = {i.component: i.foreign_module for i in interface.items.values() if isinstance(i, d.Namespace)}
        self.assertEqual(namespaces, {"velmora_sdk": "tessel_sdk", "velmora_sdk_schema": "velmora_sdk_schema"})
        self.assertIn("BIND_META_NAMESPACE_TESSEL_SDK", interface.items)
        self.assertIn("BIND_META_NAMESPACE_VELMORA_SDK_SCHEMA", interface.items)

    def test_a_callable_without_description_or_export_is_found(self):
        described = {d.export_symbol(i) for i in interface.items.values() if isinstance(i, d.Callable)}
        checksums = set(interface.checksums())
        functions = described | checksums
        dropped = "bind_velmora_sdk_fn_method_velmoraclient_get_pool"
        extra = "bind_velmora_sdk_schema_fn_func_undescribed"
        probe = Interface(LIBRARY, interface.components, interface.descriptions, interface.items, [])
        _check_exports(probe, (functions - {dropped}) | {extra, "bind_velmora_sdk_fn_free_velmoraclient"})
        self.assertEqual(probe.problems, [f"{dropped} is described but not exported",
                                          f"{extra} is exported but has no description"])

    def test_items_are_described_as_the_interface_declares_them(self):
        client = [i for i in interface.items.values() if isinstance(i, d.Callable) and i.object == "VelmoraClient"]
        self.assertTrue(all(c.is_async for c in client if c.kind == d.METHOD))
        self.assertTrue(all(c.is_async for c in interface.items.values()
                            if isinstance(c, d.Callable) and c.kind == d.CALLBACK_METHOD))
        self.assertEqual(callable_named("VelmoraClient", "list_namespaces").args, ())
        delete = callable_named("VelmoraClient", "delete_pool").returns
        self.assertEqual((delete.code, delete.inner[0]), (d.RESULT, None))
        defaults = {(r.name, f.name) for r in interface.items.values() if isinstance(r, d.Record)
                    for f in r.fields if f.default_absent}
        self.assertEqual(defaults, {("CreateClaimRequest", "name"), ("HttpRequest", "timeout_secs"),
                                    ("HttpRequest", "max_response_bytes"), ("ClaimSpec", "ttl_seconds_after_created"),
                                    ("KavriSandboxWarmPoolSpec", "ttl_seconds_after_created")})


class ModuleTest(unittest.TestCase):
    # Each operation of VelmoraClient is described under the module that defines it.
    OPERATIONS = {
        "namespaces": ["list_namespaces", "get_namespace", "create_namespace", "delete_namespace"],
        "templates": ["get_template", "list_templates", "create_template", "update_template", "reconcile_template",
                      "delete_template"],
        "pools": ["get_pool", "list_pools", "create_pool", "update_pool", "reconcile_pool", "delete_pool"],
        "claims": ["create_claim", "get_claim", "list_claims", "delete_claim", "renew_claim", "wait_claim"],
        "services": ["service_request"],
        "signed_service_urls": ["create_signed_service_url", "list_signed_service_urls", "revoke_signed_service_url"],
        "user_keys": ["list_user_api_keys", "create_user_api_key", "delete_user_api_key"],
    }

    def test_every_method_of_the_client_is_described_under_the_module_of_its_operation_file(self):
        expected = {name: f"velmora_sdk::{module}" for module, names in self.OPERATIONS.items() for name in names}
        described = {c.name: c.module for c in interface.items.values()
                     if isinstance(c, d.Callable) and c.object == "VelmoraClient" and c.kind == d.METHOD}
        self.assertEqual(described, expected)

    def test_constructors_stay_in_the_client_module(self):
        constructors = {c.module for c in interface.items.values()
                        if isinstance(c, d.Callable) and c.object == "VelmoraClient" and c.kind == d.CONSTRUCTOR}
        self.assertEqual(constructors, {"velmora_sdk::client"})


class GeneratedCodeTest(unittest.TestCase):
    def test_a_default_before_a_required_field_is_keyword_only(self):
        text = d.Type(d.STRING)
        record = d.Record("c::m", "Sample", (d.Argument("first", text), d.Argument("maybe", d.Type(d.OPTIONAL, (text,)), True),
                                               d.Argument("last", text)), "")
        code = write_record(record, TypeWriter("c", {"c": "c"})).classes
        scope = {"_dataclasses": dataclasses}
        exec("from __future__ import annotations\n" + code, scope)
        sample = scope["Sample"]("a", "z")
        self.assertEqual((sample.first, sample.maybe, sample.last), ("a", None, "z"))
        self.assertEqual([f.name for f in dataclasses.fields(sample)], ["first", "maybe", "last"], "declared order")

    def test_a_binding_that_does_not_match_the_library_refuses_to_load(self):
        renew = callable_named("VelmoraClient", "renew_claim")
        stale = interface.checksums()
        stale[d.checksum_symbol(renew)] = d.checksum(d.encode(dataclasses.replace(renew, doc="An older text.")))
        moved = interface.checksums()  # generated when the method was described under another module
        moved[d.checksum_symbol(renew)] = d.checksum(d.encode(dataclasses.replace(renew, module="velmora_sdk::client")))
        sdk = interface.components["velmora_sdk"]
        cases = [  # (module text, environment, words of the ImportError)
            (write_module(interface, sdk, LIBRARY, stale), {},
             "ImportError: tessel_sdk: VelmoraClient.renew_claim differs from the library's"),
            (write_module(interface, sdk, LIBRARY, moved), {},
             "ImportError: tessel_sdk: VelmoraClient.renew_claim differs from the library's"),
            (write_module(interface, sdk, LIBRARY).replace("CONTRACT_VERSION = 30", "CONTRACT_VERSION = 29"), {},
             "ImportError: tessel_sdk: the library implements contract version 30, this binding was generated for 29"),
            (write_module(interface, sdk, LIBRARY), {"VELMORA_SDK_LIBRARY": "/nonexistent/libvelmora_sdk.so"},
             "ImportError: cannot load the Velmora SDK library '/nonexistent/libvelmora_sdk.so'"),
        ]
        with tempfile.TemporaryDirectory() as out:
            generate.generate(LIBRARY, out)
            self.assertEqual(self.import_in(out, "tessel_sdk", {}).returncode, 0, "as generated, it loads")
            for text, environment, words in cases:
                with self.subTest(words=words):
                    with open(os.path.join(out, "tessel_sdk.py"), "w") as f:
                        f.write(text)
                    loaded = self.import_in(out, "tessel_sdk", environment)
                    self.assertNotEqual(loaded.returncode, 0)
                    self.assertIn(words, loaded.stderr)

    @staticmethod
    def import_in(folder: str, module: str, environment: dict) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, "-c", f"import {module}"], cwd=folder, capture_output=True, text=True,
                              env={**os.environ, "PYTHONPATH": folder, **environment})

if __name__ == "__main__":
    unittest.main()
