"""lease: waiting, its bounds and Ctrl-C; call through the service proxy."""
from __future__ import annotations

import json
import signal
import subprocess
import time
import unittest

from cli_support import CliTestCase, pool_json, velmora_path


class Lease(CliTestCase):
    def test_a_lease_prints_the_sandbox_and_its_proxy_urls(self) -> None:
        leased = self.ok("lease", "team", "--for", "1h", "-o", "json").json()
        self.addCleanup(self.velmora, "claim", "delete", f"team/{leased['claim']}")
        self.assertEqual(leased["namespace"], "team")
        self.assertTrue(leased["sandbox"].startswith("team-"))
        base = self.emulator.ready["base_url"]
        self.assertEqual(leased["services"], [{"name": s, "url": f"{base}api/svc/team/{leased['sandbox']}-{s}/"}
                                              for s in ("ssh", "web")])
        claim = self.ok("claim", "get", f"team/{leased['claim']}", "-o", "json").json()
        self.assertIn("shutdownTime", claim["spec"]["lifecycle"])

        table = self.ok("lease", "team", "--name", "named-lease").stdout
        self.addCleanup(self.velmora, "claim", "delete", "team/named-lease")
        self.assertRegex(table, r"(?m)^claim +team/named-lease$")
        self.assertRegex(table, r"(?m)^service web +http://")

    def test_no_wait_prints_the_claim_at_once(self) -> None:
        claim = self.ok("lease", "idle", "--no-wait", "-o", "json").json()
        self.addCleanup(self.velmora, "claim", "delete", f"idle/{claim['metadata']['name']}")
        self.assertEqual(claim["kind"], "KavriSandboxClaim")
        self.assertNotEqual((claim.get("status") or {}).get("phase"), "Bound")

    def test_a_wait_that_times_out_deletes_its_claim(self) -> None:
        run = self.velmora("lease", "idle", "--name", "too-slow", "--timeout", "1s")
        self.assertEqual(run.status, 4, run.stderr)
        self.assertIn("claim idle/too-slow was not bound within 1s; claim idle/too-slow was deleted again", run.stderr)
        self.assertEqual(self.velmora("claim", "get", "idle/too-slow").status, 3)

    def test_a_claim_that_fails_is_deleted_too(self) -> None:
        orphan = self.write_file("orphan.json", pool_json("orphan", 1))  # no template in its namespace
        self.ok("pool", "apply", "-f", orphan)
        self.addCleanup(self.velmora, "pool", "delete", "orphan")
        run = self.velmora("lease", "orphan", "--name", "doomed")
        self.assertEqual(run.status, 1, run.stderr)
        self.assertIn("the claim reached phase Failed: TemplateNotFound", run.stderr)
        self.assertIn("claim orphan/doomed was deleted again", run.stderr)
        self.assertEqual(self.velmora("claim", "get", "orphan/doomed").status, 3)

    def test_ctrl_c_before_the_claim_is_bound_deletes_it(self) -> None:
        # Ctrl-C while the claim waits to be bound, and while its create is
        # still on its way (held back by the emulator): no claim is left.
        for name, fault in (("interrupted-waiting", None), ("interrupted-creating", "claims/POST:latency=800")):
            with self.subTest(fault=fault):
                if fault:
                    self.emulator.fault(fault)
                process = subprocess.Popen([velmora_path(), "lease", "idle", "--name", name], env=self.env,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                if fault:
                    time.sleep(0.3)
                else:
                    deadline = time.monotonic() + 10
                    while self.velmora("claim", "get", f"idle/{name}").status != 0:  # until the claim exists
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.05)
                process.send_signal(signal.SIGINT)
                stdout, stderr = process.communicate(timeout=20)
                self.assertEqual(process.returncode, 130, stderr)
                self.assertEqual(stdout, "")
                self.assertEqual(stderr, f"velmora: lease: interrupted before claim idle/{name} was bound; "
                                         f"claim idle/{name} was deleted again\n")
                self.assertEqual(self.velmora("claim", "get", f"idle/{name}").status, 3)


class Call(CliTestCase):
    def test_a_body_from_a_file_and_repeated_headers_reach_the_service(self) -> None:
        claim = self.lease()
        body = self.write_file("body.bin", "line one\nline two\n")
        echo = json.loads(self.ok("call", claim, "web", "/upload?x=1", "-d", "@" + body, "-H", "X-Tag: a",
                                  "-H", "X-Tag: b", "-H", "Content-Type: text/plain").stdout)
        self.assertEqual((echo["method"], echo["path"], echo["query"]), ("POST", "/upload", "x=1"))
        self.assertEqual(echo["body"], "line one\nline two\n")
        self.assertEqual([h["value"] for h in echo["headers"] if h["name"].lower() == "x-tag"], ["a", "b"])

    def test_method_include_and_json(self) -> None:
        claim = self.lease()
        namespace, name = claim.split("/")
        included = self.ok("call", name, "-n", namespace, "web", "-X", "DELETE", "-i").stdout
        head, _, body = included.partition("\n\n")  # the head's CRLFs arrive as newlines in text mode
        self.assertTrue(head.startswith("HTTP 200\n"), head)
        self.assertIn("x-echo-service: ", head.lower())
        self.assertEqual(json.loads(body)["method"], "DELETE")
        answer = self.ok("call", claim, "web", "-H", "x-echo-status: 404", "-o", "json").json()
        self.assertEqual(answer["status"], 404, "without --fail an error status is only printed")
        self.assertEqual(json.loads(answer["body"])["method"], "GET")

    def test_a_claim_that_is_not_bound_cannot_be_called(self) -> None:
        claim = self.ok("lease", "idle", "--no-wait", "-o", "name").stdout.strip()
        self.addCleanup(self.velmora, "claim", "delete", claim)
        run = self.velmora("call", claim, "web")
        self.assertEqual(run.status, 1)
        self.assertIn(f"claim {claim} is not bound", run.stderr)


if __name__ == "__main__":
    unittest.main()
