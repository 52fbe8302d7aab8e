#!/usr/bin/env python3
"""Leases a sandbox from a gateway end to end with the generated Python
binding, and prints what each step did and how long it took.

    lease_sandbox.py BASE_URL TOKEN_URL CLIENT_ID CLIENT_SECRET

The binding is built into build/python (put it on PYTHONPATH); it loads the
library from $VELMORA_SDK_LIBRARY, else from where it was generated.
`make demo` runs this against the local gateway emulator."""
import argparse
import asyncio
import sys
import time
import urllib.request
from datetime import datetime, timedelta, timezone

import tessel_sdk as sdk
import velmora_sdk_schema as schema

NAMESPACE = "python-demo"
TEMPLATE = "ubuntu-web"
started = time.monotonic()


def ms(since: float) -> float:
    return (time.monotonic() - since) * 1000


async def step(name: str, operation):
    """Awaits one operation and prints when it began and how long it took."""
    begin = time.monotonic()
    try:
        value = await operation
    except sdk.SdkError as error:
        print(f"{name} failed: {error}", file=sys.stderr)
        sys.exit(1)
    print(f"{(begin - started) * 1000:8.0f} ms  {name:<28} {ms(begin):6.0f} ms  ", end="")
    return value


def fetch_without_token(url: str) -> tuple[int, int]:
    with urllib.request.urlopen(url) as answer:
        return answer.status, len(answer.read())


async def lease(client: sdk.VelmoraClient) -> None:
    await step("create namespace", client.create_namespace(NAMESPACE))
    print(f"{NAMESPACE} (the token was fetched with client credentials first)")

    services = [schema.SandboxService("web", 8080, None), schema.SandboxService("ssh", 22, None)]
    vm = schema.VmTemplateBuilder().container_disk_image("docker.io/library/ubuntu:24.04").services(services).build()
    template = sdk.CreateTemplateRequest(NAMESPACE, TEMPLATE, schema.KavriSandboxTemplateSpec(vm))
    await step("create template", client.create_template(template))
    print(f"{TEMPLATE} with services web and ssh")

    spec = schema.KavriSandboxWarmPoolSpec(2, schema.SandboxTemplateRef(TEMPLATE), None)
    pool = await step("create pool", client.create_pool(sdk.CreatePoolRequest(NAMESPACE, spec)))
    print(f"{NAMESPACE}, 2 warm sandboxes")

    claim = await step("create claim", client.create_claim(sdk.CreateClaimRequest(pool, None)))
    print(claim.metadata.name)
    sandbox = await step("wait until bound", client.wait_claim(claim))
    print(f"sandbox {sandbox.name}")

    request = sdk.HttpRequest("GET", "", [sdk.HttpHeader("accept", "application/json")], None)
    answer = await step("call web through the proxy", client.service_request(sandbox, "web", "/hello?from=demo", request))
    print(f"HTTP {answer.status} from the echo service")

    signing = sdk.CreateSignedServiceUrlRequest(sandbox, "web", "demo link", 600)
    signed = await step("create signed URL", client.create_signed_service_url(signing))
    print("valid for 10 minutes")
    listed = await step("list signed URLs", client.list_signed_service_urls(sandbox))
    print(f"{len(listed)} for {claim.metadata.name}")

    begin = time.monotonic()
    status, size = await asyncio.get_running_loop().run_in_executor(None, fetch_without_token, signed.url)
    print(f"{(begin - started) * 1000:8.0f} ms  {'fetch it without a token':<28} {ms(begin):6.0f} ms  "
          f"HTTP {status}, {size} bytes from the echo service")

    shutdown = (datetime.now(timezone.utc) + timedelta(minutes=30)).strftime("%Y-%m-%dT%H:%M:%SZ")
    await step("renew the lease", client.renew_claim(claim, shutdown))
    print(f"until {shutdown}")
    await step("release the claim", client.delete_claim(claim))
    print(claim.metadata.name)
    await step("delete the pool", client.delete_pool(pool))
    print(f"{NAMESPACE} and its namespace")


def main() -> None:
    parser = argparse.ArgumentParser(description="Leases a sandbox from a gateway with the Python binding.")
    for name in ("base_url", "token_url", "client_id", "client_secret"):
        parser.add_argument(name)
    args = parser.parse_args()
    configuration = sdk.VelmoraConfiguration(
        args.base_url, args.token_url, sdk.VelmoraCredentials(args.client_id, args.client_secret),
        pool_poll_interval_ms=1000, pool_poll_limit=10,  # unused
        claim_poll_interval_ms=100, claim_poll_limit=200)  # a claim is read every 100 ms, 200 times at most
    try:
        client = sdk.VelmoraClient.connect_with_native_http_client(configuration)
    except sdk.SdkError as error:
        sys.exit(f"connect failed: {error}")
    with client:
        print(f"Leasing a sandbox from {args.base_url} with the Python binding\n")
        asyncio.run(lease(client))
    print(f"\nDone in {ms(started):.0f} ms.")


if __name__ == "__main__":
    main()
