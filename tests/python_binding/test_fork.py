"""A program that forks after the library started its threads keeps working
in the child (a web server forking its workers, multiprocessing with the fork
start method): a client made before the fork and a new one both work there,
blocking and on asyncio, and the parent goes on."""
import asyncio
import multiprocessing
import os
import unittest

import tessel_sdk as sdk
from support import Emulator


def work_in_child(emulator_ready: dict, before: sdk.VelmoraClient) -> list:
    """What a child does: both clients, blocking and asyncio; the outcomes."""
    outcomes = [len(before.list_namespaces_blocking())]
    outcomes.append(len(asyncio.run(before.list_namespaces())))
    configuration = sdk.VelmoraConfiguration(
        base_url=emulator_ready["base_url"], token_url=emulator_ready["token_url"],
        credentials=sdk.VelmoraCredentials(emulator_ready["client_id"], emulator_ready["client_secret"]),
        pool_poll_interval_ms=1000, pool_poll_limit=10, claim_poll_interval_ms=50, claim_poll_limit=200)
    with sdk.VelmoraClient.connect_with_native_http_client(configuration) as after:
        outcomes.append(len(after.list_namespaces_blocking()))
        outcomes.append(len(asyncio.run(after.list_namespaces())))
    return outcomes


_shared = {}


def _pool_worker(_: int) -> list:
    return work_in_child(_shared["ready"], _shared["client"])


class ForkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.emulator = Emulator()
        cls.client = sdk.VelmoraClient.connect_with_native_http_client(cls.emulator.configuration())
        # The runtime's threads, a pooled connection and the binding's wake queue exist before any fork.
        cls.client.list_namespaces_blocking()
        asyncio.run(cls.client.list_namespaces())

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.emulator.stop()

    def test_os_fork(self):
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                report = repr(work_in_child(self.emulator.ready, self.client))
            except BaseException as e:  # reported to the parent, never raised in the child
                report = f"failed: {e!r}"
            os.write(write_end, report.encode())
            os._exit(0)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            report = pipe.read()
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertEqual(report, repr([0, 0, 0, 0]))
        self.assertEqual(self.client.list_namespaces_blocking(), [], "the parent goes on")

    def test_multiprocessing_with_fork(self):
        _shared.update(ready=self.emulator.ready, client=self.client)
        context = multiprocessing.get_context("fork")
        with context.Pool(2) as pool:
            results = pool.map_async(_pool_worker, range(4)).get(timeout=60)
        self.assertEqual(results, [[0, 0, 0, 0]] * 4)
        self.assertEqual(asyncio.run(self.client.list_namespaces()), [], "the parent goes on")


if __name__ == "__main__":
    unittest.main()
