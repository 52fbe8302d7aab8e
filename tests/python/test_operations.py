"""Client operations driven from Python through ctypes: the caller's own
HttpClient behind the callback table, futures polled until Ready."""
import ctypes
import os
import struct
import threading
import unittest

from test_pool_status import ByteBuffer, CallStatus, lib, string, take, to_buffer

u64 = ctypes.c_uint64


class ForeignCallResult(ctypes.Structure):
    _fields_ = [("return_value", ByteBuffer), ("call_status", CallStatus)]


FreeFn = ctypes.CFUNCTYPE(None, u64)
CloneFn = ctypes.CFUNCTYPE(u64, u64)
CompletionFn = ctypes.CFUNCTYPE(None, u64, ForeignCallResult)
ContinuationFn = ctypes.CFUNCTYPE(None, u64, ctypes.c_int8)


class DroppedCallback(ctypes.Structure):
    _fields_ = [("handle", u64), ("callback", FreeFn)]


ExecuteFn = ctypes.CFUNCTYPE(None, u64, ByteBuffer, CompletionFn, u64, ctypes.POINTER(DroppedCallback))


class HttpClientTable(ctypes.Structure):
    _fields_ = [("free", FreeFn), ("clone", CloneFn), ("execute", ExecuteFn)]


def declare(name, argtypes, restype):
    fn = getattr(lib, name)
    fn.argtypes, fn.restype = argtypes, restype
    return fn


register = declare("bind_velmora_sdk_fn_init_callback_vtable_httpclient", [ctypes.POINTER(HttpClientTable)], None)
connect = declare("bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_access_token",
                  [ByteBuffer, ByteBuffer, u64, ctypes.POINTER(CallStatus)], u64)
free_client = declare("bind_velmora_sdk_fn_free_velmoraclient", [u64, ctypes.POINTER(CallStatus)], None)
clone_client = declare("bind_velmora_sdk_fn_clone_velmoraclient", [u64, ctypes.POINTER(CallStatus)], u64)
get_namespace = declare("bind_velmora_sdk_fn_method_velmoraclient_get_namespace", [u64, ByteBuffer], u64)
get_claim = declare("bind_velmora_sdk_fn_method_velmoraclient_get_claim", [u64, ByteBuffer], u64)
delete_namespace = declare("bind_velmora_sdk_fn_method_velmoraclient_delete_namespace", [u64, ByteBuffer], u64)
futures = {
    kind: (declare(f"ffi_velmora_sdk_future_poll_{kind}", [u64, ContinuationFn, u64], None),
           declare(f"ffi_velmora_sdk_future_complete_{kind}", [u64, ctypes.POINTER(CallStatus)],
                   ByteBuffer if kind == "buffer" else None),
           declare(f"ffi_velmora_sdk_future_free_{kind}", [u64], None))
    for kind in ("buffer", "void")
}


class Reader:
    def __init__(self, data: bytes):
        self.data, self.at = data, 0

    def take(self, fmt):
        (value,) = struct.unpack_from(fmt, self.data, self.at)
        self.at += struct.calcsize(fmt)
        return value

    def bytes(self):
        n = self.take(">I")
        self.at += n
        return self.data[self.at - n:self.at]

    def str(self):
        return self.bytes().decode()

    def optional(self, read):
        return read() if self.take(">B") else None


def decode_request(data: bytes):
    r = Reader(data)
    method, url = r.str(), r.str()
    headers = [(r.str(), r.str()) for _ in range(r.take(">I"))]
    body = r.optional(r.bytes)
    return method, url, headers, body


def encode_response(status: int, body: bytes) -> bytes:
    return struct.pack(">HI", status, 0) + struct.pack(">I", len(body)) + body


class CallersHttpClient:
    """Answers from a table of (method, url) and records what it was asked."""

    def __init__(self, answers):
        self.answers, self.seen, self.freed = answers, [], []
        self.table = HttpClientTable(FreeFn(self.freed.append), CloneFn(lambda h: h), ExecuteFn(self.execute))

    def execute(self, handle, request, completion, data, dropped):
        method, url, headers, _ = decode_request(take(request))
        self.seen.append((method, url, headers))
        status, body = self.answers.get((method, url), (500, b"unexpected"))
        completion(data, ForeignCallResult(to_buffer(encode_response(status, body)), CallStatus()))


def run(kind: str, future: int):
    """Polls until Ready as an event loop would, then completes and frees."""
    poll, complete, free = futures[kind]
    ready = threading.Event()
    woken = threading.Event()

    @ContinuationFn
    def continuation(_, result):
        (ready if result == 0 else woken).set()

    while not ready.is_set():
        woken.clear()
        poll(future, continuation, 0)
        while not (ready.is_set() or woken.wait(0.01)):
            pass
    status = CallStatus()
    value = complete(future, ctypes.byref(status))
    free(future)
    if status.code != 0:
        return status.code, take(status.error_buf)
    return 0, take(value) if kind == "buffer" else None


BASE = "https://gw.example/"


class OperationsTest(unittest.TestCase):
    def setUp(self):
        self.http = CallersHttpClient({
            ("GET", BASE + "api/namespaces/team-a"): (200, b'{"name":"team-a","status":"Active","createdAt":"t"}'),
            ("GET", BASE + "api/namespaces/gone"): (404, b"no such namespace"),
            ("DELETE", BASE + "api/namespaces/team-a"): (204, b""),
        })
        register(ctypes.byref(self.http.table))
        status = CallStatus()
        configuration = string(BASE) + struct.pack(">QIQI", 1, 1, 1, 1)
        self.client = connect(to_buffer(configuration), to_buffer(b"tok"), 0x9001, ctypes.byref(status))
        self.assertEqual(status.code, 0)

    def tearDown(self):
        free_client(self.client, ctypes.byref(CallStatus()))
        self.assertEqual(self.http.freed, [0x9001], "the caller's HttpClient is released once")

    def share(self):
        return clone_client(self.client, ctypes.byref(CallStatus()))

    def test_get_namespace_end_to_end(self):
        code, value = run("buffer", get_namespace(self.share(), to_buffer(b"team-a")))
        self.assertEqual(code, 0)
        record = Reader(value)
        self.assertEqual((record.str(), record.str(), record.str()), ("team-a", "Active", "t"))
        method, url, headers = self.http.seen[0]
        self.assertEqual((method, url), ("GET", BASE + "api/namespaces/team-a"))
        self.assertEqual(headers, [("accept", "application/json"), ("content-type", "application/json"),
                                   ("authorization", "Bearer tok")])

    def test_delete_through_the_void_functions(self):
        self.assertEqual(run("void", delete_namespace(self.share(), to_buffer(b"team-a"))), (0, None))

    def test_a_status_error_read_back_from_error_buf(self):
        code, error = run("buffer", get_namespace(self.share(), to_buffer(b"gone")))
        self.assertEqual(code, 1)
        r = Reader(error)
        self.assertEqual(r.take(">i"), 6)  # Status
        self.assertEqual((r.str(), r.take(">H"), r.str()), ("get namespace", 404, "no such namespace"))

    def test_trailing_bytes_are_reported_by_complete(self):
        claim = string("v") + string("KavriSandboxClaim") + string("pool-a") + string("claim-a") + b"\x00\x00"
        claim += string("tpl") + b"\x00" * 4 + b"\x00"  # spec, then no status
        code, message = run("buffer", get_claim(self.share(), to_buffer(claim + b"\x00")))
        self.assertEqual(code, 2)
        self.assertTrue(message.decode().startswith("Failed to convert arg 'claim':\n"), message)
        self.assertEqual(self.http.seen, [], "nothing is sent")

if __name__ == "__main__":
    unittest.main()
