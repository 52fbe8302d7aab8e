"""Where the settings come from: flags over environment variables over the
chosen profile; the configuration file and its secrets."""
from __future__ import annotations

import json
import os
import stat
import unittest

from cli_support import CliTestCase

UNREACHABLE = "http://127.0.0.1:9/"  # the discard port: nothing listens there


class Profiles(CliTestCase):
    def without_settings(self, **extra: str) -> dict[str, str]:
        return {**{k: v for k, v in self.env.items() if not k.startswith("VELMORA_")}, **extra}

    def save_profile(self, name: str, base_url: str) -> None:
        ready = self.emulator.ready
        self.ok("profile", "set", name, "--base-url", base_url, "--token-url", ready["token_url"], "--client-id",
                ready["client_id"], "--client-secret-stdin", stdin=ready["client_secret"] + "\n",
                env=self.without_settings())

    def works(self, env: dict[str, str], *flags: str) -> bool:
        run = self.velmora("namespace", "list", "-o", "json", *flags, env=env)
        self.assertIn(run.status, (0, 1), run.stderr)
        return run.status == 0

    def test_flags_over_environment_over_profile_over_nothing(self) -> None:
        nothing = self.velmora("namespace", "list", env=self.without_settings())
        self.assertEqual(nothing.status, 2)
        self.assertIn("no gateway configured", nothing.stderr)

        self.save_profile("good", self.emulator.ready["base_url"])
        self.save_profile("bad", UNREACHABLE)
        good_url = self.emulator.ready["base_url"]
        # the profile in use, the base URL from the environment, the base URL flag: which one reaches the gateway
        cases = [
            ({"VELMORA_PROFILE": "good"}, [], True),
            ({"VELMORA_PROFILE": "bad"}, [], False),
            ({"VELMORA_PROFILE": "bad", "VELMORA_BASE_URL": good_url}, [], True),
            ({"VELMORA_PROFILE": "good", "VELMORA_BASE_URL": UNREACHABLE}, [], False),
            ({"VELMORA_PROFILE": "good", "VELMORA_BASE_URL": UNREACHABLE}, ["--base-url", good_url], True),
            ({"VELMORA_PROFILE": "good"}, ["--profile", "bad"], False),
            ({}, [], True),  # the first profile saved is the current one
        ]
        for env, flags, reaches in cases:
            with self.subTest(env=env, flags=flags):
                self.assertEqual(self.works(self.without_settings(**env), *flags), reaches)

    def test_a_named_profile_that_does_not_exist_is_a_usage_error(self) -> None:
        self.save_profile("good", self.emulator.ready["base_url"])
        for env, flags in (({}, ["--profile", "missing"]), ({"VELMORA_PROFILE": "missing"}, [])):
            with self.subTest(env=env, flags=flags):
                run = self.velmora("namespace", "list", *flags, env=self.without_settings(**env))
                self.assertEqual(run.status, 2)
                self.assertIn('no profile "missing"', run.stderr)

    def test_a_static_token_from_the_environment_replaces_the_profiles_credentials(self) -> None:
        self.save_profile("good", self.emulator.ready["base_url"])
        token = self.without_settings(VELMORA_ACCESS_TOKEN="not-a-token")
        run = self.velmora("namespace", "list", env=token)
        self.assertEqual(run.status, 5, run.stderr)

    def test_the_file_is_private_and_no_command_prints_the_secret(self) -> None:
        self.save_profile("good", self.emulator.ready["base_url"])
        path = os.path.join(self.config_home, "velmora", "config.json")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        secret = self.emulator.ready["client_secret"]
        with open(path) as f:
            self.assertEqual(json.load(f)["profiles"]["good"]["client_secret"], secret)
        env = self.without_settings()
        for args in (["profile", "list"], ["profile", "list", "-o", "json"], ["profile", "show"],
                     ["profile", "show", "good", "-o", "yaml"]):
            with self.subTest(args=args):
                self.assertNotIn(secret, self.ok(*args, env=env).stdout)
        shown = self.ok("profile", "show", "-o", "json", env=env).json()
        self.assertEqual((shown["name"], shown["current"], shown["client_secret_set"]), ("good", True, True))

    def test_use_and_delete(self) -> None:
        self.save_profile("one", self.emulator.ready["base_url"])
        self.save_profile("two", UNREACHABLE)
        env = self.without_settings()
        self.ok("profile", "use", "two", env=env)
        self.assertEqual([p["name"] for p in self.ok("profile", "list", "-o", "json", env=env).json() if p["current"]],
                         ["two"])
        self.assertFalse(self.works(env))
        self.ok("profile", "delete", "two", env=env)
        self.assertEqual(self.velmora("profile", "use", "two", env=env).status, 3)
        self.assertEqual(self.ok("profile", "list", "-o", "name", env=env).stdout, "one\n")


if __name__ == "__main__":
    unittest.main()
