"""What the velmora tool's tests share: the gateway emulator as a child
process, a private configuration folder, and a runner of the built tool."""
from __future__ import annotations

import json
import os
import subprocess
import tempfile
import unittest
import urllib.request
from dataclasses import dataclass

TEMPLATE = """\
apiVersion: kavri.velmora.dev/v1alpha1
kind: KavriSandboxTemplate
metadata:
  name: base
spec:
  vmTemplate:
    containerDiskImage: "registry.example/base:1"
    services:
      - name: web
        targetPort: 8080
      - name: ssh
        targetPort: 22
"""


def pool_json(name: str, replicas: int) -> str:
    return json.dumps({"apiVersion": "kavri.velmora.dev/v1alpha1", "kind": "KavriSandboxWarmPool",
                       "metadata": {"name": name},
                       "spec": {"replicas": replicas, "sandboxTemplateRef": {"name": "base"}}})


@dataclass
class Run:
    status: int
    stdout: str
    stderr: str

    def json(self):
        return json.loads(self.stdout)


class Emulator:
    """velmora-gateway-emulator on a free port, for one test class."""

    def __init__(self) -> None:
        self.process = subprocess.Popen(
            [os.environ["VELMORA_EMULATOR"], "--port", "0", "--exit-with-parent", "--exit-after-seconds", "300",
             "--sandbox-ready-ms", "50", "--operator-interval-ms", "10"], stdout=subprocess.PIPE, text=True)
        self.ready = json.loads(self.process.stdout.readline())

    def stop(self) -> None:
        with self.process:
            self.process.terminate()

    def fault(self, spec: str) -> None:
        """Injects a fault (the emulator's text form) through its admin endpoint."""
        urllib.request.urlopen(urllib.request.Request(self.ready["admin_url"] + "faults", data=spec.encode())).close()

    def environment(self) -> dict[str, str]:
        return {"VELMORA_BASE_URL": self.ready["base_url"], "VELMORA_TOKEN_URL": self.ready["token_url"],
                "VELMORA_CLIENT_ID": self.ready["client_id"], "VELMORA_CLIENT_SECRET": self.ready["client_secret"]}


def velmora_path() -> str:
    return os.environ["VELMORA_CLI"]


class CliTestCase(unittest.TestCase):
    """One emulator per class, with pool "team" (two warm sandboxes) and pool
    "idle" (none, so its claims stay pending), both of template "base"; each
    test gets an empty configuration folder and the emulator's settings in
    its environment."""

    emulator: Emulator

    @classmethod
    def setUpClass(cls) -> None:
        if not os.environ.get("VELMORA_EMULATOR") or not os.environ.get("VELMORA_CLI"):
            raise unittest.SkipTest("VELMORA_EMULATOR and VELMORA_CLI name the built programs")
        cls.emulator = Emulator()
        cls.files = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.files.cleanup)
        cls.addClassCleanup(cls.emulator.stop)
        template = cls.write_file("template.yaml", TEMPLATE)
        base = {**os.environ, **cls.emulator.environment(), "XDG_CONFIG_HOME": cls.files.name}
        for pool, replicas in (("team", 2), ("idle", 0)):
            for args in (["pool", "apply", "-f", cls.write_file(pool + ".json", pool_json(pool, replicas))],
                         ["template", "apply", "-f", template, "-n", pool]):
                subprocess.run([velmora_path(), *args], env=base, check=True, capture_output=True)

    @classmethod
    def write_file(cls, name: str, text: str) -> str:
        path = os.path.join(cls.files.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def setUp(self) -> None:
        config = tempfile.TemporaryDirectory()
        self.addCleanup(config.cleanup)
        self.config_home = config.name
        self.env = {"PATH": os.environ.get("PATH", ""), "HOME": config.name, "XDG_CONFIG_HOME": config.name,
                    **self.emulator.environment()}

    def velmora(self, *args: str, env: dict[str, str] | None = None, stdin: str | None = None,
                timeout: float = 20) -> Run:
        done = subprocess.run([velmora_path(), *args], env=self.env if env is None else env, input=stdin,
                              capture_output=True, text=True, timeout=timeout)
        return Run(done.returncode, done.stdout, done.stderr)

    def ok(self, *args: str, **kwargs) -> Run:
        run = self.velmora(*args, **kwargs)
        self.assertEqual(run.status, 0, f"velmora {' '.join(args)}: {run.stderr}")
        self.assertEqual(run.stderr, "")
        return run

    def lease(self, pool: str = "team") -> str:
        """A bound claim of pool, released when the test ends: NAMESPACE/NAME."""
        claim = self.ok("lease", pool, "-o", "name").stdout.strip()
        self.addCleanup(self.velmora, "claim", "delete", claim)
        return claim
