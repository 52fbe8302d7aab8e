"""Behaviour on a terminal (a pseudo-terminal here) and off one: the live
progress line, colour, the secret prompt."""
from __future__ import annotations

import json
import os
import pty
import subprocess
import time
import unittest

from cli_support import CliTestCase, velmora_path

HEALTHY_IN_GREEN = "\x1b[38;2;46;160;67mHealthy\x1b[0m"  # the pool status colour #2ea043


class Terminal(CliTestCase):
    def on_terminal(self, *args: str, env: dict[str, str] | None = None, typed: bytes = b"") -> tuple[int, str]:
        """Runs velmora with stdin, stdout and stderr on one pseudo-terminal;
        its status and everything it wrote there. typed is entered once
        something was written."""
        master, slave = pty.openpty()
        process = subprocess.Popen([velmora_path(), *args], env=self.env if env is None else env,
                                   stdin=slave, stdout=slave, stderr=slave, close_fds=True)
        os.close(slave)
        output = b""
        try:
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # EIO: every copy of the terminal's other end is closed
                    break
                if not chunk:
                    break
                if typed and output == b"":  # the prompt: echo is off by now
                    os.write(master, typed)
                output += chunk
        finally:
            os.close(master)
        return process.wait(timeout=20), output.decode()

    def test_a_lease_shows_a_progress_line_only_on_a_terminal(self) -> None:
        status, shown = self.on_terminal("lease", "idle", "--timeout", "700ms")
        self.assertEqual(status, 4, shown)
        self.assertRegex(shown, r"\r\x1b\[K. waiting for claim idle/claim-[a-z]+-[a-z]+ to be bound \(0\.\ds\)")
        self.assertIn("\r\x1b[Kvelmora: lease:", shown, "the line is erased before the error")

        piped = self.velmora("lease", "idle", "--timeout", "700ms")
        self.assertEqual(piped.status, 4)
        self.assertNotIn("waiting", piped.stderr)
        self.assertNotIn("\r", piped.stderr)
        self.assertEqual(piped.stderr.count("\n"), 1)

    def test_colour_only_on_a_terminal_that_wants_it(self) -> None:
        deadline = time.monotonic() + 10
        while self.ok("pool", "status", "team", "-o", "json").json()["status"]["kind"] != "Healthy":
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        status, shown = self.on_terminal("pool", "status", "team")
        self.assertEqual(status, 0, shown)
        self.assertIn(HEALTHY_IN_GREEN, shown)
        for env, flags in (({"NO_COLOR": "1"}, []), ({}, ["--no-color"]), ({"TERM": "dumb"}, [])):
            with self.subTest(env=env, flags=flags):
                status, shown = self.on_terminal("pool", "status", "team", *flags, env={**self.env, **env})
                self.assertEqual(status, 0, shown)
                self.assertIn("Healthy", shown)
                self.assertNotIn("\x1b[", shown)
        self.assertNotIn("\x1b[", self.ok("pool", "status", "team").stdout)

    def test_the_secret_is_asked_for_on_a_terminal_without_echo(self) -> None:
        status, shown = self.on_terminal("profile", "set", "typed", "--base-url", "http://127.0.0.1:9/",
                                         "--client-secret-stdin", typed=b"typed-secret\n")
        self.assertEqual(status, 0, shown)
        self.assertIn("Client secret: ", shown)
        self.assertNotIn("typed-secret", shown)
        with open(os.path.join(self.config_home, "velmora", "config.json")) as f:
            self.assertEqual(json.load(f)["profiles"]["typed"]["client_secret"], "typed-secret")


if __name__ == "__main__":
    unittest.main()
