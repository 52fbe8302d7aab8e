'use strict';
// JS objects that implement the library's callback interfaces.
//
// Each object handed to the library gets an odd handle of its own; the
// library gives it back through the table's free slot. The library calls the
// interface's method inside a poll, which this binding makes only on the JS
// thread: the user's method runs there, and its outcome is reported through
// the library's completion function exactly once, also when the method throws
// or the library drops the call early (its AbortSignal is then aborted).
const koffi = require('koffi');
const { ByteBuffer, CallStatus, ERROR, SUCCESS, UNEXPECTED_ERROR } = require('./frame.cjs');
const { top } = require('./calls.cjs');
const w = require('./wire.cjs');

const ForeignCallResult = koffi.struct('VelmoraForeignCallResult', { return_value: ByteBuffer, call_status: CallStatus });
const Completion = koffi.proto('void VelmoraForeignCompletionCallback(uint64_t callback_data, VelmoraForeignCallResult result)');
const FreeFn = koffi.proto('void VelmoraFreeCallback(uint64_t handle)');
const CloneFn = koffi.proto('uint64_t VelmoraCloneCallback(uint64_t handle)');
const DroppedCallback = koffi.struct('VelmoraDroppedCallback', { handle: 'uint64_t', callback: koffi.pointer(FreeFn) });

/** Values under odd handles, one handle per reference held by the library. */
const foreignObjects = new Map();
let nextHandle = 1;
function addObject(obj) {
  const handle = nextHandle;
  nextHandle += 2;
  foreignObjects.set(handle, obj);
  return handle;
}

// Calls in progress, by the token given to the library's DroppedCallback.
const calls = new Map();
let nextCall = 1;

const freePtr = koffi.register((handle) => { foreignObjects.delete(Number(handle)); }, koffi.pointer(FreeFn));
const clonePtr = koffi.register((handle) => {
  const obj = foreignObjects.get(Number(handle));
  return obj === undefined ? 0 : addObject(obj);
}, koffi.pointer(CloneFn));
const droppedPtr = koffi.register((token) => {
  // The library stopped waiting (or is done): abandon the work if it runs.
  const call = calls.get(Number(token));
  if (call) {
    calls.delete(Number(token));
    call.abandon();
  }
}, koffi.pointer(FreeFn));

const emptyBuffer = () => ({ capacity: 0, len: 0, data: null });

/** The callback table of one interface (one method), registered with the
 * library when the binding is loaded. */
class CallbackInterface {
  constructor(frame, name, registerSymbol, method, jsMethod, args, result, error) {
    this.frame = frame;
    this.name = name;
    this.method = jsMethod;
    this.args = args.map(([argName, codec]) => [argName, top(codec)]);
    this.result = top(result);
    this.error = error;
    const argTypes = ['uint64_t'].concat(this.args.map(([, t]) => t.ctype));
    const methodProto = koffi.proto(`Velmora${name}Method`, 'void',
      argTypes.concat([koffi.pointer(Completion), 'uint64_t', koffi.pointer(DroppedCallback)]));
    const Table = koffi.struct(`Velmora${name}CallbackTable`, {
      free: koffi.pointer(FreeFn), clone: koffi.pointer(CloneFn), [method]: koffi.pointer(methodProto),
    });
    const methodPtr = koffi.register((...raw) => this.call(...raw), koffi.pointer(methodProto));
    // The table stays valid for the process, as the library requires.
    this.table = koffi.alloc(Table, 1);
    koffi.encode(this.table, Table, { free: freePtr, clone: clonePtr, [method]: methodPtr });
    frame.fn(registerSymbol, 'void', [koffi.pointer(Table)])(this.table);
  }

  lend(obj, lent) {
    if (obj === null || typeof obj !== 'object' || typeof obj[this.method] !== 'function') {
      throw new TypeError(`expected an implementation of ${this.name} (an object with a ${this.method} method), got ${w.typeName(obj)}`);
    }
    const handle = addObject(obj);
    lent.push(() => foreignObjects.delete(handle));
    return handle;
  }

  // Runs inside the library's poll, on the JS thread: must not throw.
  call(handle, ...rest) {
    const dropped = rest.pop();
    const data = rest.pop();
    const completion = rest.pop();
    let reported = false;
    const report = (result) => {
      if (reported) return;
      reported = true;
      koffi.call(completion, Completion, data, result);
    };
    let token = 0;
    try {
      const args = this.liftArgs(rest);
      const obj = foreignObjects.get(Number(handle));
      if (obj === undefined) throw new Error(`no ${this.name} has handle ${handle}`);
      const controller = new AbortController();
      token = nextCall++;
      // The outcome is made only if it will be reported: a buffer made for a
      // call already reported would never be freed.
      const finish = (outcome) => {
        if (reported) return;
        calls.delete(token);
        report(outcome());
      };
      calls.set(token, {
        abandon: () => {
          controller.abort();
          queueMicrotask(() => finish(() => this.unexpected(`${this.name}.${this.method} was abandoned`)));
        },
      });
      koffi.encode(dropped, DroppedCallback, { handle: token, callback: droppedPtr });
      // The method starts once the poll has returned, never inside it.
      queueMicrotask(() => {
        if (reported) return;
        Promise.resolve()
          .then(() => obj[this.method](...args, { signal: controller.signal }))
          .then((value) => finish(() => this.success(value)), (e) => finish(() => this.failure(e)));
      });
    } catch (e) {
      calls.delete(token);
      report(this.unexpected(`${this.name}.${this.method} could not start: ${e && e.message}`));
    }
  }

  /** Every argument is taken over (buffers freed) even if one fails. */
  liftArgs(raw) {
    let failure = null;
    const args = this.args.map(([name, t], i) => {
      try {
        return t.lift(this.frame, raw[i]);
      } catch (e) {
        failure = failure || new TypeError(`argument ${name}: ${e.message}`);
        return undefined;
      }
    });
    if (failure) throw failure;
    return args;
  }

  success(value) {
    try {
      const bytes = this.result.asBytes(value);
      return { return_value: this.frame.toBuffer(bytes), call_status: { code: SUCCESS, error_buf: emptyBuffer() } };
    } catch (e) {
      return this.unexpected(`${this.name}.${this.method} returned a value that cannot be passed on: ${e.message}`);
    }
  }

  failure(e) {
    const label = `${this.name}.${this.method}`;
    if (!(this.error && e instanceof this.error.cls)) {
      return this.unexpected(`${label} failed: ${e && e.name ? e.name + ': ' : ''}${e && e.message !== undefined ? e.message : String(e)}`);
    }
    let encoded;
    try {
      encoded = this.error.encode(e).view();
    } catch (bad) {
      return this.unexpected(`${label} threw ${e.name}, which cannot be reported: ${bad.message}`);
    }
    return { return_value: emptyBuffer(), call_status: { code: ERROR, error_buf: this.frame.toBuffer(encoded) } };
  }

  unexpected(message) {
    return { return_value: emptyBuffer(), call_status: this.frame.failure(UNEXPECTED_ERROR, message) };
  }
}

/** How many callback objects the library holds (for tests). */
function foreignObjectCount() {
  return foreignObjects.size;
}

module.exports = { CallbackInterface, foreignObjectCount };
