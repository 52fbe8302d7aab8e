'use strict';
// Driving the library's futures from Node's event loop.
//
// Polls, completes and frees all happen on the JS thread. With the library's
// wake queue, a future's continuation is the library's own: it queues
// (token, result) and signals one descriptor, which the event loop watches;
// no JS runs on the library's threads. A library without the wake queue gets
// a JS continuation instead, which only schedules the next step.
const net = require('node:net');
const koffi = require('koffi');
const { CallStatusOut, newStatus } = require('./frame.cjs');

const READY = 0, WAKE = 1;
const Continuation = koffi.proto('void VelmoraContinuationCallback(uint64_t callback_data, int8_t poll_result)');
const ContinuationPtr = koffi.pointer(Continuation);
const WAKE_SIZE = 16; // VelmoraWake: u64 token, i8 result, 7 reserved
const DRAIN_CAPACITY = 256;

/** poll, complete, cancel and free of one result suffix of one component. */
class FutureFunctions {
  constructor(frame, suffix, resultType) {
    const p = `${frame.prefix}future_`;
    this.poll = frame.fn(`${p}poll_${suffix}`, 'void', ['uint64_t', ContinuationPtr, 'uint64_t']);
    this.complete = frame.fn(`${p}complete_${suffix}`, resultType, ['uint64_t', CallStatusOut]);
    this.cancel = frame.fn(`${p}cancel_${suffix}`, 'void', ['uint64_t']);
    this.free = frame.fn(`${p}free_${suffix}`, 'void', ['uint64_t']);
    this.driver = driverFor(frame);
  }
}

/** One future in flight: its handle and how to settle its promise. */
class Pending {
  constructor(fns, handle, finish, fail) {
    this.fns = fns;
    this.handle = handle;
    this.finish = finish; // (status, raw) => void, once complete
    this.fail = fail; // (error) => void
  }
}

/** The futures in flight of one library, by the token their polls carry. */
class Driver {
  constructor(continuation) {
    this.continuation = continuation;
    this.pending = new Map();
    this.nextToken = 1;
    this.draining = false;
    this.started = 0;
    this.freed = 0;
  }

  /** Starts driving a future; finish or fail is called exactly once, and the
   * future is freed exactly once. */
  start(fns, handle, finish, fail, signal) {
    const token = this.nextToken++;
    const entry = new Pending(fns, handle, finish, fail);
    this.pending.set(token, entry);
    this.started++;
    if (this.pending.size === 1) this.busy(true);
    if (signal) {
      // Runs as a microtask: never inside a poll (a callback of the user's
      // that aborts runs inside one).
      const onAbort = () => queueMicrotask(() => this.abort(token, signal.reason));
      signal.addEventListener('abort', onAbort, { once: true });
      entry.unlisten = () => signal.removeEventListener('abort', onAbort);
    }
    this.poll(token, entry);
  }

  poll(token, entry) {
    try {
      entry.fns.poll(entry.handle, this.continuation, token);
    } catch (e) {
      this.settle(token, entry, () => entry.fail(e), true);
      return;
    }
    this.afterPoll();
  }

  /** A wake for token: poll again, or complete. */
  wake(token, result) {
    const entry = this.pending.get(token);
    if (!entry) return; // abandoned: aborted or already settled
    if (result !== READY) {
      this.poll(token, entry);
      return;
    }
    let status, raw, error;
    try {
      status = newStatus();
      raw = entry.fns.complete(entry.handle, status);
    } catch (e) {
      error = e;
    }
    this.settle(token, entry, () => (error ? entry.fail(error) : entry.finish(status, raw)), false);
  }

  abort(token, reason) {
    const entry = this.pending.get(token);
    if (!entry) return;
    this.settle(token, entry, () => entry.fail(reason), true);
  }

  settle(token, entry, report, cancel) {
    this.pending.delete(token);
    if (entry.unlisten) entry.unlisten();
    if (cancel) entry.fns.cancel(entry.handle);
    entry.fns.free(entry.handle);
    this.freed++;
    if (this.pending.size === 0) this.busy(false);
    report();
  }

  busy() {}
  afterPoll() {}
}

/** Wakes through the library's wake queue, drained on the event loop when its
 * descriptor becomes readable. */
class WakeQueueDriver extends Driver {
  constructor(continuation, drain, socket) {
    super(continuation);
    this.drainFn = drain;
    this.wakes = Buffer.alloc(WAKE_SIZE * DRAIN_CAPACITY);
    this.socket = socket;
  }

  busy(yes) {
    // An idle program exits: the descriptor holds the loop only while futures are pending.
    if (yes) this.socket.ref();
    else this.socket.unref();
  }

  // A future that finished inside its poll queued its READY already: take it
  // now instead of on the next turn of the loop.
  afterPoll() {
    this.drain();
  }

  drain() {
    if (this.draining) return; // the loop below takes what the nested poll queued
    this.draining = true;
    try {
      for (;;) {
        const n = this.drainFn(this.wakes, DRAIN_CAPACITY);
        for (let i = 0; i < n; i++) {
          const at = i * WAKE_SIZE;
          const token = this.wakes.readUInt32LE(at) + this.wakes.readUInt32LE(at + 4) * 2 ** 32;
          this.wake(token, this.wakes.readInt8(at + 8));
        }
        if (n < DRAIN_CAPACITY) break;
      }
    } finally {
      this.draining = false;
    }
  }
}

/** Wakes through a JS continuation, for a library without the wake queue:
 * the continuation only schedules the next step on the event loop. */
class ContinuationDriver extends Driver {
  constructor() {
    super(null);
    this.continuation = koffi.register((token, result) => {
      setImmediate(() => this.wake(Number(token), result));
    }, ContinuationPtr);
    this.keepAlive = null;
  }

  busy(yes) {
    // A continuation from the library's thread does not hold the loop by itself.
    if (yes && !this.keepAlive) this.keepAlive = setInterval(() => {}, 1 << 30);
    else if (!yes && this.keepAlive) {
      clearInterval(this.keepAlive);
      this.keepAlive = null;
    }
  }
}

const drivers = new Map(); // library path -> Driver

function wakeQueueDriver(frame) {
  if (process.env.VELMORA_NODE_WAKE_QUEUE === 'off') return null;
  // The wake queue is the library's, exported beside the SDK component's frame.
  const fd = frame.optionalFn('ffi_velmora_sdk_wake_queue_fd', 'int32_t', []);
  const continuation = frame.optionalFn('ffi_velmora_sdk_wake_queue_continuation', ContinuationPtr, []);
  const drain = frame.optionalFn('ffi_velmora_sdk_wake_queue_drain', 'uint32_t', ['void *', 'uint32_t']);
  if (!fd || !continuation || !drain) return null;
  const descriptor = fd();
  if (descriptor < 0) return null;
  let driver = null;
  let socket;
  try {
    // libuv has no handle for an eventfd, but a pipe handle watches any
    // readable descriptor. The bytes read only reset it: the queue says what woke.
    const { Pipe, constants } = process.binding('pipe_wrap');
    const pipe = new Pipe(constants.SOCKET);
    if (pipe.open(descriptor) !== 0) return null;
    const onread = { buffer: Buffer.alloc(64), callback: () => { driver.drain(); } };
    socket = new net.Socket({ handle: pipe, readable: true, writable: false, onread });
  } catch {
    return null;
  }
  driver = new WakeQueueDriver(continuation(), drain, socket);
  socket.on('error', () => {});
  socket.unref();
  return driver;
}

function driverFor(frame) {
  const key = frame.library.path;
  if (!drivers.has(key)) drivers.set(key, wakeQueueDriver(frame) || new ContinuationDriver());
  return drivers.get(key);
}

/** How many futures were started and freed, and how wakes arrive (for tests). */
function counters() {
  let started = 0, freed = 0, wakeQueue = false;
  for (const d of drivers.values()) {
    started += d.started;
    freed += d.freed;
    wakeQueue = wakeQueue || d instanceof WakeQueueDriver;
  }
  return { started, freed, inFlight: started - freed, wakeQueue };
}

module.exports = { READY, WAKE, Continuation, ContinuationPtr, FutureFunctions, counters };
