"""Every command's main path against the emulator, as a table and as JSON,
and the exit statuses scripts branch on."""
from __future__ import annotations

import base64
import json
import os
import subprocess
import unittest
import urllib.request

from cli_support import CliTestCase


class ReadCommands(CliTestCase):
    def test_each_read_command_prints_a_table_and_the_records_as_json(self) -> None:
        claim = self.lease()
        self.ok("url", "create", claim, "web")
        self.ok("key", "create", "reader")
        # command, first table header, and a check of its parsed JSON
        cases = [
            (["namespace", "list"], "NAME", lambda j: self.assertLessEqual({"team", "idle"}, {n["name"] for n in j})),
            (["namespace", "get", "team"], "NAME", lambda j: self.assertEqual(j["status"], "Active")),
            (["template", "list"], "TEMPLATE",
             lambda j: self.assertEqual({t["metadata"]["namespace"] for t in j if t["metadata"]["name"] == "base"},
                                        {"team", "idle"})),
            (["template", "get", "base", "-n", "team"], "TEMPLATE",
             lambda j: self.assertEqual([s["name"] for s in j["spec"]["vmTemplate"]["services"]], ["web", "ssh"])),
            (["pool", "list"], "POOL", lambda j: self.assertLessEqual({"team", "idle"}, {p["metadata"]["name"] for p in j})),
            (["pool", "get", "team"], "POOL", lambda j: self.assertEqual(j["spec"]["replicas"], 2)),
            (["pool", "status", "idle"], "POOL",
             lambda j: self.assertEqual(j["status"], {"kind": "ScaledToZero", "label": "Scaled to zero",
                                                      "indicator": "#a371f7"})),
            (["claim", "list", "-n", "team"], "CLAIM",
             lambda j: self.assertIn(claim, [c["metadata"]["namespace"] + "/" + c["metadata"]["name"] for c in j])),
            (["claim", "get", claim], "CLAIM", lambda j: self.assertEqual(j["status"]["phase"], "Bound")),
            (["url", "list", claim], "ID", lambda j: self.assertEqual([u["logicalService"] for u in j], ["web"])),
            (["key", "list"], "ID", lambda j: self.assertIn("reader", [k["name"] for k in j])),
        ]
        for args, header, check in cases:
            with self.subTest(args=args):
                table = self.ok(*args).stdout
                self.assertTrue(table.startswith(header), table)
                self.assertNotIn("\x1b[", table, "no colour off a terminal")
                check(json.loads(self.ok(*args, "-o", "json").stdout))
                check(json.loads(self.ok("-o", "json", *args).stdout))  # the option goes anywhere

    def test_resource_json_is_the_gateways_own(self) -> None:
        token = self.token()
        for args, path in ((["pool", "get", "team"], "kavrisandboxwarmpools/team"),
                           (["template", "get", "team/base"], "kavrisandboxtemplates/base")):
            with self.subTest(args=args):
                url = self.emulator.ready["base_url"] + "api/k8s/apis/kavri.velmora.dev/v1alpha1/namespaces/team/" + path
                request = urllib.request.Request(url, headers={"Authorization": "Bearer " + token})
                with urllib.request.urlopen(request) as answer:
                    gateway = json.loads(answer.read())
                mine = self.ok(*args, "-o", "json").json()
                # Every member the tool prints is the gateway's, unchanged; only
                # server bookkeeping such as uid and resourceVersion is left out.
                self.assert_members_of(mine, gateway)
                self.assertEqual(mine["spec"], gateway["spec"])

    def test_names_and_yaml(self) -> None:
        self.assertIn("team/base", self.ok("template", "list", "-o", "name").stdout.splitlines())
        yaml = self.ok("template", "get", "team/base", "-o", "yaml").stdout
        self.assertIn('kind: "KavriSandboxTemplate"', yaml)
        # What -o yaml prints is a resource file apply reads back.
        path = self.write_file("roundtrip.yaml", yaml)
        self.assertEqual(self.ok("template", "apply", "-f", path, "-o", "json").json()["spec"],
                         self.ok("template", "get", "team/base", "-o", "json").json()["spec"])

    def token(self) -> str:
        ready = self.emulator.ready
        credentials = base64.b64encode(f"{ready['client_id']}:{ready['client_secret']}".encode()).decode()
        request = urllib.request.Request(ready["token_url"], data=b"grant_type=client_credentials",
                                         headers={"Authorization": "Basic " + credentials,
                                                  "Content-Type": "application/x-www-form-urlencoded"})
        with urllib.request.urlopen(request) as answer:
            return json.loads(answer.read())["access_token"]

    def assert_members_of(self, mine, theirs) -> None:
        if isinstance(mine, dict):
            for key, value in mine.items():
                if value is None and key not in theirs:
                    continue  # a member the record writes as null when absent
                self.assertIn(key, theirs)
                self.assert_members_of(value, theirs[key])
        else:
            self.assertEqual(mine, theirs)


class WriteCommands(CliTestCase):
    def test_namespace_create_get_delete(self) -> None:
        self.assertEqual(self.ok("namespace", "create", "scratch", "-o", "json").json()["name"], "scratch")
        self.assertEqual(self.ok("namespace", "delete", "scratch", "-o", "json").json(),
                         {"kind": "namespace", "name": "scratch", "result": "deleted"})
        self.assertEqual(self.velmora("namespace", "get", "scratch").status, 3)

    def test_pool_and_template_apply_reconcile_and_delete(self) -> None:
        pool = self.write_file("extra.json", json.dumps({
            "apiVersion": "kavri.velmora.dev/v1alpha1", "kind": "KavriSandboxWarmPool", "metadata": {"name": "extra"},
            "spec": {"replicas": 1, "sandboxTemplateRef": {"name": "base"}}}))
        self.assertEqual(self.ok("pool", "apply", "-f", pool, "-o", "json").json()["spec"]["replicas"], 1)
        changed = self.write_file("extra.yaml", "apiVersion: kavri.velmora.dev/v1alpha1\nkind: KavriSandboxWarmPool\n"
                                  "metadata:\n  name: extra\nspec:\n  replicas: 3\n  sandboxTemplateRef:\n    name: base\n")
        self.assertEqual(self.ok("pool", "apply", "-f", changed, "-o", "json").json()["spec"]["replicas"], 3)
        template = self.ok("template", "get", "team/base", "-o", "json").json()
        del template["metadata"]["namespace"]
        path = self.write_file("template.json", json.dumps(template))
        self.assertEqual(self.ok("template", "apply", "-f", path, "-n", "extra", "-o", "name").stdout, "extra/base\n")
        self.assertIn("deleted", self.ok("template", "delete", "extra/base").stdout)
        self.assertEqual(self.velmora("template", "get", "extra/base").status, 3)
        self.ok("pool", "delete", "extra")
        self.assertEqual(self.velmora("pool", "get", "extra").status, 3)

    def test_claim_renew_and_delete(self) -> None:
        claim = self.lease()
        until = self.ok("claim", "renew", claim, "--until", "2099-01-01T00:00:00Z", "-o", "json").json()
        self.assertEqual(until["spec"]["lifecycle"]["shutdownTime"], "2099-01-01T00:00:00Z")
        later = self.ok("claim", "renew", claim, "--for", "2h", "-o", "json").json()
        self.assertRegex(later["spec"]["lifecycle"]["shutdownTime"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(self.velmora("claim", "renew", claim).status, 2, "renew needs --until or --for")
        self.ok("claim", "delete", claim)
        self.assertEqual(self.velmora("claim", "get", claim).status, 3)

    def test_signed_url_create_list_revoke(self) -> None:
        claim = self.lease()
        made = self.ok("url", "create", claim, "web", "--for", "10m", "--label", "demo", "-o", "json").json()
        self.assertEqual((made["logicalService"], made["label"]), ("web", "demo"))
        with urllib.request.urlopen(made["url"] + "hello") as answer:
            self.assertEqual(json.loads(answer.read())["path"], "/hello")
        self.ok("url", "revoke", claim, made["id"])
        listed = self.ok("url", "list", claim, "-o", "json").json()
        self.assertIsNotNone(listed[0]["revokedAt"])

    def test_key_create_and_delete(self) -> None:
        made = self.ok("key", "create", "ci", "--scope", "a", "--scope", "b", "-o", "json").json()
        self.assertEqual((made["name"], made["scope"]), ("ci", ["a", "b"]))
        self.assertTrue(made["client_secret"])
        key = next(k for k in self.ok("key", "list", "-o", "json").json() if k["client_id"] == made["client_id"])
        self.assertNotIn("client_secret", key)
        self.ok("key", "delete", key["id"])
        self.assertNotIn(key["id"], self.ok("key", "list").stdout)


class ExitStatuses(CliTestCase):
    def test_each_failure_has_its_status_and_one_line_on_stderr(self) -> None:
        claim = self.lease()
        wrong_secret = {**self.env, "VELMORA_CLIENT_SECRET": "wrong"}
        no_gateway = {k: v for k, v in self.env.items() if not k.startswith("VELMORA_")}
        nameless = self.write_file("nameless.yaml", "apiVersion: kavri.velmora.dev/v1alpha1\nkind: KavriSandboxTemplate\n"
                                   "metadata: {}\nspec: {}\n")
        # arguments, environment, exit status, what stderr names
        cases = [
            (["pool", "list", "--bogus"], None, 2, "--bogus"),
            (["pool"], None, 2, "subcommand"),
            (["lease", "team", "--timeout", "soon"], None, 2, "--timeout"),
            (["pool", "list", "-o", "xml"], None, 2, "xml"),
            (["claim", "get", "no-namespace"], None, 2, "NAMESPACE/NAME"),
            (["template", "apply", "-f", nameless], None, 2, "metadata.name missing"),
            (["pool", "apply", "-f", nameless], None, 2, "kind must be KavriSandboxWarmPool"),
            (["template", "apply", "-f", "/nonexistent.yaml"], None, 2, "cannot be read"),
            (["namespace", "get", "Not_A_Label"], None, 2, "namespace"),
            (["namespace", "list"], no_gateway, 2, "no gateway configured"),
            (["pool", "get", "nope"], None, 3, "get pool: the gateway answered 404"),
            (["call", claim, "nope"], None, 3, 'no service "nope"'),
            (["lease", "idle", "--timeout", "1s"], None, 4, "not bound within 1s"),
            (["namespace", "list"], wrong_secret, 5, "401"),
            (["call", claim, "web", "-H", "x-echo-status: 503", "--fail"], None, 1, "answered 503"),
            (["claim", "get", "idle/x", "--base-url", "http://127.0.0.1:9/"], None, 1, "get claim"),
        ]
        for args, env, status, named in cases:
            with self.subTest(args=args):
                run = self.velmora(*args, env=env)
                self.assertEqual(run.status, status, run.stderr)
                self.assertEqual(run.stdout, "")
                self.assertTrue(run.stderr.startswith("velmora: "), run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertIn(named, run.stderr)

    def test_a_server_error_fails_with_status_1(self) -> None:
        self.emulator.fault("namespaces/GET:status=500")
        run = self.velmora("namespace", "list")
        self.assertEqual((run.status, run.stdout), (1, ""))
        self.assertIn("list namespaces: the gateway answered 500", run.stderr)

    def test_help_documents_the_exit_statuses(self) -> None:
        help_text = self.ok("--help").stdout
        for line in ("0    success", "2    usage error", "3    not found", "4    timed out", "5    authentication failed"):
            self.assertIn(line, help_text)


class VersionAndCompletion(CliTestCase):
    def test_version_is_the_projects(self) -> None:
        expected = os.environ["VELMORA_EXPECTED_VERSION"]
        self.assertEqual(self.ok("version").stdout, f"velmora {expected}\n")
        self.assertEqual(self.ok("version", "-o", "json").json(), {"version": expected})

    def test_bash_completion_completes_commands_and_options(self) -> None:
        script = self.write_file("completion.bash", self.ok("completion", "bash").stdout)
        for line, expected in (("velmora cl", "claim"), ("velmora claim re", "renew"),
                               ("velmora lease team --ti", "--timeout")):
            with self.subTest(line=line):
                words = line.split(" ")
                shell = (f"source {script}; COMP_WORDS=({line}); COMP_CWORD={len(words) - 1}; _velmora; "
                         'echo "${COMPREPLY[@]}"')
                done = subprocess.run(["bash", "-c", shell], capture_output=True, text=True)
                self.assertEqual(done.stdout.split(), [expected], done.stderr)
        for shell in ("zsh", "fish"):
            self.assertIn("complete", self.ok("completion", shell).stdout)
        self.assertEqual(self.velmora("completion", "tcsh").status, 2)


if __name__ == "__main__":
    unittest.main()
