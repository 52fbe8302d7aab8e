"""What the binding's tests share: the gateway emulator as a child process, an
HttpClient written with http.client, a token provider that asks the
emulator's token endpoint, and a scripted HttpClient for tests that need no
network."""
from __future__ import annotations

import asyncio
import base64
import http.client
import json
import os
import subprocess
import threading
import unittest
import urllib.parse
import urllib.request

import tessel_sdk as sdk


class Emulator:
    """velmora-gateway-emulator on a free port, for one test class."""

    def __init__(self, *arguments: str) -> None:
        path = os.environ.get("VELMORA_EMULATOR")
        if not path:
            raise unittest.SkipTest("VELMORA_EMULATOR does not name the gateway emulator")
        self.process = subprocess.Popen(
            [path, "--port", "0", "--exit-with-parent", "--exit-after-seconds", "300", "--sandbox-ready-ms", "100",
             "--operator-interval-ms", "10", *arguments], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line:
            self.process.wait()
            raise RuntimeError(f"the emulator exited with {self.process.returncode} before it was ready")
        self.ready = json.loads(line)
        self.base_url, self.token_url = self.ready["base_url"], self.ready["token_url"]
        self.client_id, self.client_secret = self.ready["client_id"], self.ready["client_secret"]

    def stop(self) -> None:
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()

    def admin(self, method: str, path: str, body: str | None = None):
        request = urllib.request.Request(self.ready["admin_url"] + path, method=method,
                                         data=body.encode() if body is not None else None)
        with urllib.request.urlopen(request) as answer:
            text = answer.read()
        return json.loads(text) if text else None

    def fault(self, spec: str) -> None:
        self.admin("POST", "faults", spec)

    def counters(self) -> dict:
        return self.admin("GET", "counters")

    def configuration(self, claim_poll_interval_ms: int = 50, claim_poll_limit: int = 200):
        return sdk.VelmoraConfiguration(
            base_url=self.base_url, token_url=self.token_url,
            credentials=sdk.VelmoraCredentials(self.client_id, self.client_secret),
            pool_poll_interval_ms=1000, pool_poll_limit=10,
            claim_poll_interval_ms=claim_poll_interval_ms, claim_poll_limit=claim_poll_limit)

    def token_provider_configuration(self):
        return sdk.VelmoraTokenProviderConfiguration(self.base_url, 1000, 10, 50, 200)


class StdlibHttpClient(sdk.HttpClient):
    """Carries each exchange with http.client on a worker thread of the loop."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self.exchanges = 0

    async def execute(self, request: sdk.HttpRequest) -> sdk.HttpResponse:
        return await asyncio.get_running_loop().run_in_executor(None, self._exchange, request)

    def _exchange(self, request: sdk.HttpRequest) -> sdk.HttpResponse:
        with self._lock:
            self.exchanges += 1
        url = urllib.parse.urlsplit(request.url)
        kind = http.client.HTTPSConnection if url.scheme == "https" else http.client.HTTPConnection
        connection = kind(url.hostname, url.port, timeout=request.timeout_secs or 30)
        try:
            target = (url.path or "/") + (f"?{url.query}" if url.query else "")
            names = {h.name.lower() for h in request.headers}
            connection.putrequest(request.method, target, skip_host="host" in names, skip_accept_encoding=True)
            for h in request.headers:
                connection.putheader(h.name, h.value)
            if request.body is not None and "content-length" not in names:
                connection.putheader("content-length", str(len(request.body)))
            connection.endheaders(request.body)
            answer = connection.getresponse()
            body = self._read_bounded(answer, request.max_response_bytes)
            headers = [sdk.HttpHeader(name, value) for name, value in answer.getheaders()]
            return sdk.HttpResponse(answer.status, headers, body)
        except (OSError, http.client.HTTPException) as e:
            raise sdk.HttpError.Transport(f"{type(e).__name__}: {e}") from None
        finally:
            connection.close()

    @staticmethod
    def _read_bounded(answer, limit: int | None) -> bytes:
        body = bytearray()
        while chunk := answer.read(65536):
            body += chunk
            if limit is not None and len(body) > limit:
                raise sdk.HttpError.Transport(f"the response body is larger than {limit} bytes")
        return bytes(body)


class EmulatorTokens(sdk.AccessTokenProvider):
    """Tokens from the emulator's client-credentials endpoint, kept until the
    library asks for a fresh one."""

    def __init__(self, emulator: Emulator) -> None:
        self.emulator, self.token, self.asked = emulator, None, []

    async def get_access_token(self, force_refresh: bool) -> str:
        self.asked.append(force_refresh)
        if self.token is None or force_refresh:
            self.token = await asyncio.get_running_loop().run_in_executor(None, self._fetch)
        return self.token

    def _fetch(self) -> str:
        e = self.emulator
        basic = base64.b64encode(f"{e.client_id}:{e.client_secret}".encode()).decode()
        request = urllib.request.Request(e.token_url, data=b"grant_type=client_credentials", method="POST",
                                         headers={"Authorization": f"Basic {basic}"})
        try:
            with urllib.request.urlopen(request) as answer:
                return json.loads(answer.read())["access_token"]
        except OSError as error:
            raise sdk.AccessTokenProviderError.Failed(str(error)) from None


class ScriptedHttpClient(sdk.HttpClient):
    """Answers each request with answer(request) and keeps what it was asked."""

    def __init__(self, answer) -> None:
        self.answer, self.requests = answer, []

    async def execute(self, request: sdk.HttpRequest) -> sdk.HttpResponse:
        self.requests.append(request)
        return self.answer(request)


def json_response(status: int, value) -> sdk.HttpResponse:
    return sdk.HttpResponse(status, [sdk.HttpHeader("content-type", "application/json")], json.dumps(value).encode())


GATEWAY = "https://gw.example/"


def scripted_client(answer) -> tuple[sdk.VelmoraClient, ScriptedHttpClient]:
    """A client with a static token whose exchanges answer(request) makes."""
    http = ScriptedHttpClient(answer)
    configuration = sdk.VelmoraTokenProviderConfiguration(GATEWAY, 1, 1, 1, 1)
    return sdk.VelmoraClient.connect_with_access_token(configuration, "token", http), http
