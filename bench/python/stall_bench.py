"""The longest pause of the library's HTTP loop thread while a Python thread
keeps the interpreter busy, with the binding's wakes through the library's
wake queue and, for comparison, through a Python continuation that the loop
thread must take the GIL to run (what the binding does with a library
without the wake queue).

    stall_bench.py BASE_URL TOKEN_URL [SECONDS]

The asyncio loop keeps 64 get_namespace calls in flight while another thread
spins in Python. strace, attached to the loop thread only ("velmora-http"),
times each futex wait of that thread: a wait for the GIL is one. The figure
is the longest such wait and their sum, per mode. strace slows the thread's
system calls, so requests/s here are not comparable with http_bench.py."""
import asyncio
import gc
import os
import re
import subprocess
import sys
import threading
import time

import tessel_sdk as sdk
import velmora_runtime.futures as futures


def use_python_continuation(on: bool, saved: dict) -> None:
    """Makes every future of the binding use (or stop using) the Python
    continuation instead of the library's wake queue."""
    for fns in (o for o in gc.get_objects() if isinstance(o, futures.FutureFunctions)):
        if on:
            saved.setdefault(id(fns), (fns, fns.wake_queue, fns.wait))
            fns.wake_queue, fns.wait = None, None
        elif id(fns) in saved:
            _, fns.wake_queue, fns.wait = saved[id(fns)]


def loop_thread() -> int:
    for tid in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{tid}/comm") as f:
            if f.read().strip() == "velmora-http":
                return int(tid)
    raise RuntimeError("the library's HTTP loop thread was not found")


def run(client, seconds: float) -> int:
    done = 0
    deadline = time.monotonic() + seconds

    async def worker():
        nonlocal done
        while time.monotonic() < deadline:
            await client.get_namespace("bench")
            done += 1

    async def main():
        await asyncio.gather(*(worker() for _ in range(64)))

    asyncio.run(main())
    return done


def measure(client, seconds: float) -> tuple[float, float, int]:
    stop = threading.Event()

    def spin():
        x = 0
        while not stop.is_set():
            x = (x * 31 + 7) % 1000003

    busy = threading.Thread(target=spin)
    busy.start()
    trace = f"/tmp/velmora-stall-{os.getpid()}.txt"
    tracer = subprocess.Popen(["strace", "-q", "-T", "-e", "trace=futex", "-o", trace, "-p", str(loop_thread())],
                              stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # attached
    done = run(client, seconds)
    tracer.terminate()
    tracer.wait()
    stop.set()
    busy.join()
    with open(trace) as f:
        waits = [float(m.group(1)) for m in re.finditer(r"<(\d+\.\d+)>", f.read())]
    os.remove(trace)
    return (max(waits, default=0.0) * 1e3, sum(waits) * 1e3, done)


def main() -> int:
    base, token_url = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 3.0
    configuration = sdk.VelmoraConfiguration(base, token_url, sdk.VelmoraCredentials("bench", "secret"),
                                             pool_poll_interval_ms=1000, pool_poll_limit=10,
                                             claim_poll_interval_ms=1000, claim_poll_limit=10)
    client = sdk.VelmoraClient.connect_with_native_http_client(configuration)
    run(client, 0.5)  # warm: the loop thread exists, connections are open
    print(f"{'wakes':<36} {'longest futex wait ms':>22} {'all futex waits ms':>19} {'requests':>9}")
    saved: dict = {}
    for name, python_continuation in (("Python continuation (GIL)", True), ("library wake queue", False)):
        use_python_continuation(python_continuation, saved)
        longest, total, done = measure(client, seconds)
        print(f"{name:<36} {longest:22.2f} {total:19.1f} {done:9d}", flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
