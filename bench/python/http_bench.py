"""get_namespace through the generated Python binding beside the HTTP stacks a
Python program would otherwise pick (aiohttp with asyncio, requests without),
doing the same GETs with the same headers against the same server, in one run.

    http_bench.py BASE_URL TOKEN_URL

bench/run_http_bench.sh runs it against nginx; it needs the binding on
PYTHONPATH and the Debian packages python3-aiohttp and python3-requests."""
import asyncio
import resource
import sys
import time

import aiohttp
import requests

import tessel_sdk as sdk

HEADERS = {"accept": "application/json", "content-type": "application/json", "authorization": "Bearer bench-token"}


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def row(name: str, total: int, run) -> float:
    cpu, wall = cpu_seconds(), time.perf_counter()
    run()
    wall = time.perf_counter() - wall
    cpu = cpu_seconds() - cpu
    print(f"{name:<48} {total / wall:12.0f} {cpu * 1e6 / total:12.1f} {wall * 1e6 / total:12.1f}", flush=True)
    return total / wall


async def in_flight(count: int, total: int, one) -> None:
    """Keeps count calls of one() running until total have finished."""
    left = total

    async def worker():
        nonlocal left
        while left > 0:
            left -= 1
            await one()

    await asyncio.gather(*(worker() for _ in range(count)))


def main() -> int:
    base, token_url = sys.argv[1], sys.argv[2]
    url = base + "api/namespaces/bench"
    configuration = sdk.VelmoraConfiguration(base, token_url, sdk.VelmoraCredentials("bench", "secret"),
                                             pool_poll_interval_ms=1000, pool_poll_limit=10,
                                             claim_poll_interval_ms=1000, claim_poll_limit=10)
    client = sdk.VelmoraClient.connect_with_native_http_client(configuration)
    figures = {}
    print(f"{'exchange':<48} {'requests/s':>12} {'CPU us/req':>12} {'wall us/req':>12}")

    async def binding(count: int, total: int) -> None:
        await in_flight(count, total, lambda: client.get_namespace("bench"))

    async def with_aiohttp(count: int, total: int) -> None:
        connector = aiohttp.TCPConnector(limit=count)
        async with aiohttp.ClientSession(connector=connector, headers=HEADERS) as session:
            async def one():
                async with session.get(url) as answer:
                    await answer.json()
            await in_flight(count, total, one)

    asyncio.run(binding(16, 2000))  # warm-up: the token, connections
    asyncio.run(with_aiohttp(16, 2000))
    for count in (1, 16, 64):
        total = 3000 if count == 1 else 20000
        figures[("binding", count)] = row(f"Python binding, asyncio, {count} in flight", total,
                                          lambda: asyncio.run(binding(count, total)))
        figures[("aiohttp", count)] = row(f"aiohttp, {count} in flight", total,
                                          lambda: asyncio.run(with_aiohttp(count, total)))

    sequential = 3000
    figures["blocking"] = row("Python binding, blocking, sequential", sequential,
                              lambda: [client.get_namespace_blocking("bench") for _ in range(sequential)])
    with requests.Session() as session:
        session.headers.update(HEADERS)
        session.get(url).json()
        figures["requests"] = row("requests, sequential", sequential,
                                  lambda: [session.get(url).json() for _ in range(sequential)])
    client.close()

    print()
    print(f"binding / aiohttp at 64 in flight: {figures[('binding', 64)] / figures[('aiohttp', 64)]:.2f} (at least 2)")
    print(f"binding / requests, sequential:    {figures['blocking'] / figures['requests']:.2f} (at least 5)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
