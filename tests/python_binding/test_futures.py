"""Operations as asyncio awaitables: a cancelled task cancels and frees its
future, many operations share one event loop, and the blocking twins serve
programs without a loop."""
import asyncio
import unittest

import tessel_sdk as sdk
import velmora_runtime as rt
from support import Emulator, json_response, scripted_client

NAMESPACE = {"name": "team-a", "status": "Active", "createdAt": "t"}


class HeldHttpClient(sdk.HttpClient):
    """Holds every exchange until release() (or until it is abandoned)."""

    def __init__(self):
        self.pending, self.abandoned, self.most_pending = 0, 0, 0
        self.released = asyncio.Event()
        self.arrived = asyncio.Event()

    async def execute(self, request):
        self.pending += 1
        self.most_pending = max(self.most_pending, self.pending)
        self.arrived.set()
        try:
            await self.released.wait()
        except asyncio.CancelledError:
            self.abandoned += 1
            raise
        finally:
            self.pending -= 1
        return json_response(200, NAMESPACE)


def held_client(http: HeldHttpClient) -> sdk.VelmoraClient:
    configuration = sdk.VelmoraTokenProviderConfiguration("https://gw.example/", 1, 1, 1, 1)
    return sdk.VelmoraClient.connect_with_access_token(configuration, "token", http)


async def until(condition, what: str):
    for _ in range(500):
        if condition():
            return
        await asyncio.sleep(0.01)
    raise AssertionError(f"never: {what}")


class CancellationTest(unittest.TestCase):
    def test_a_cancelled_task_cancels_and_frees_its_future(self):
        async def scenario():
            http = HeldHttpClient()
            with held_client(http) as client:
                freed = rt.future_counters.freed
                task = asyncio.create_task(client.get_namespace("team-a"))
                await http.arrived.wait()
                task.cancel()
                with self.assertRaises(asyncio.CancelledError):
                    await task
                self.assertEqual(rt.future_counters.freed, freed + 1)
                # The library dropped the operation: it told the HttpClient, whose work was cancelled.
                await until(lambda: http.abandoned == 1, "the exchange was abandoned")
                self.assertEqual(rt.future_counters.in_flight, 0)

        asyncio.run(scenario())


class ManyInFlightTest(unittest.TestCase):
    def test_two_hundred_operations_in_flight_from_one_loop(self):
        async def scenario():
            http = HeldHttpClient()
            with held_client(http) as client:
                calls = asyncio.gather(*(client.get_namespace("team-a") for _ in range(200)))
                await until(lambda: http.pending == 200, "200 exchanges pending at once")
                http.released.set()
                namespaces = await calls
            self.assertEqual(http.most_pending, 200)
            self.assertEqual({n.name for n in namespaces}, {"team-a"})
            self.assertEqual(len(namespaces), 200)
            self.assertEqual(rt.future_counters.in_flight, 0)

        asyncio.run(scenario())

    def test_two_hundred_operations_with_the_built_in_client(self):
        emulator = Emulator()
        self.addCleanup(emulator.stop)
        emulator.fault("namespaces/GET@*:latency=200")

        async def scenario(client):
            await client.create_namespace("team-a")
            names = await asyncio.gather(*(client.get_namespace("team-a") for _ in range(200)))
            self.assertEqual({n.name for n in names}, {"team-a"})

        with sdk.VelmoraClient.connect_with_native_http_client(emulator.configuration()) as client:
            asyncio.run(scenario(client))
        self.assertEqual(emulator.counters()["requests"]["namespaces"], 201)


class BlockingTest(unittest.TestCase):
    def test_the_blocking_twin_runs_without_a_loop_and_refuses_inside_one(self):
        client, http = scripted_client(lambda request: json_response(200, NAMESPACE))
        with client:
            self.assertEqual(client.get_namespace_blocking("team-a").name, "team-a")

            async def inside_a_loop():
                started = rt.future_counters.started
                with self.assertRaises(RuntimeError) as raised:
                    client.get_namespace_blocking("team-a")
                self.assertIn("await VelmoraClient.get_namespace()", str(raised.exception))
                self.assertEqual(rt.future_counters.started, started, "no call was started")

            asyncio.run(inside_a_loop())
        self.assertEqual(len(http.requests), 1)


if __name__ == "__main__":
    unittest.main()
