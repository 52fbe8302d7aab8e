"""Reads the output of bench/run_all.sh and prints each figure the project
holds itself to beside its target, as a Markdown table.

    python3 bench/summarize.py build/bench/last_run.txt
"""
import re
import sys


def rows(text: str) -> dict:
    """The measurement rows: name -> (requests/s, CPU us/req, wall us/req)."""
    found = {}
    for line in text.splitlines():
        match = re.match(r"^(.{48}) +([\d.]+) +([\d.]+) +([\d.]+)", line)
        if match:
            found[match.group(1).strip()] = tuple(float(match.group(i)) for i in (2, 3, 4))
    return found


def number(pattern: str, text: str):
    match = re.search(pattern, text, re.MULTILINE)
    return float(match.group(1)) if match else None


def main() -> int:
    text = open(sys.argv[1], encoding="utf-8").read()
    r = rows(text)
    table = []  # (figure, measured, target, met)

    def ratio(figure, value, target, at_least):
        if value is None:
            table.append((figure, "not measured", target, "?"))
            return
        limit = float(re.search(r"[\d.]+", target).group(0))
        met = value >= limit if at_least else value <= limit
        table.append((figure, f"{value:.2f}x", target, "yes" if met else "no"))

    def get(name, column):
        return r[name][column] if name in r else None

    def div(a, b):
        return a / b if a is not None and b else None

    abi, raw = "get_namespace via the C ABI, {} in flight", "plain libcurl multi loop, {} in flight"
    ratio("C ABI / libcurl: sequential latency", div(get(abi.format(1), 2), get(raw.format(1), 2)), "at most 1.2", False)
    for n in (16, 64):
        ratio(f"C ABI / libcurl: requests/s, {n} in flight", div(get(abi.format(n), 0), get(raw.format(n), 0)),
              "at least 0.9", True)
        ratio(f"C ABI / libcurl: CPU per request, {n} in flight", div(get(abi.format(n), 1), get(raw.format(n), 1)),
              "at most 1.3", False)
    fresh = get("native, fresh HTTPS connection", 1)
    ratio("fresh TLS: native / libcurl with the parsed store cached",
          div(fresh, get("plain libcurl, fresh, parsed store cached", 1)), "at most 1.25", False)
    ratio("fresh TLS: native / libcurl with its default CA path",
          div(fresh, get("plain libcurl, fresh, default CA path", 1)), "at most 0.25", False)
    ratio("Python binding / aiohttp: requests/s, 64 in flight",
          div(get("Python binding, asyncio, 64 in flight", 0), get("aiohttp, 64 in flight", 0)), "at least 2", True)
    ratio("Python binding / requests: requests/s, sequential",
          div(get("Python binding, blocking, sequential", 0), get("requests, sequential", 0)), "at least 5", True)
    ratio("Node binding / fetch: requests/s, 64 in flight",
          div(get("Node binding, 64 in flight", 0), get("fetch, 64 in flight", 0)), "at least 3", True)
    ratio("Node binding / fetch: requests/s, sequential",
          div(get("Node binding, 1 in flight", 0), get("fetch, 1 in flight", 0)), "at least 1.5", True)
    ratio("large answer: raw parse time / list_claims to records",
          number(r"^list_claims to records +[\d.]+ +[\d.]+ +([\d.]+)x", text), "at least 0.2", True)
    peak = number(r"^peak memory of one list_claims: [\d.]+ MB, ([\d.]+)x", text)
    table.append(("large answer: peak memory / body size", f"{peak:.2f}x" if peak else "not measured", "reported", "-"))
    per_wait = number(r"^memory per pending wait +([\d.]+) bytes", text)
    table.append(("scale of waiting: memory per pending wait", f"{per_wait:.0f} bytes" if per_wait else "not measured",
                  "at most 2048 bytes", "yes" if per_wait and per_wait <= 2048 else "no"))
    threads = re.search(r"^threads +(\d+) with one pending wait, (\d+) with (\d+)", text, re.MULTILINE)
    table.append(("scale of waiting: threads, 1 wait / many waits",
                  f"{threads.group(1)} / {threads.group(2)}" if threads else "not measured", "unchanged",
                  "yes" if threads and threads.group(1) == threads.group(2) else "no"))
    soak = re.search(r"^operations +(\d+) in .*?^live objects +(\d+) at the end\n(PASS|FAIL)", text, re.MULTILINE | re.DOTALL)
    table.append(("soak: operations, live objects at the end, verdict",
                  f"{soak.group(1)}, {soak.group(2)}, {soak.group(3)}" if soak else "not run", "PASS",
                  "yes" if soak and soak.group(3) == "PASS" else "no"))

    print("| figure | measured | target | met |")
    print("|---|---|---|---|")
    for figure, measured, target, met in table:
        print(f"| {figure} | {measured} | {target} | {met} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
