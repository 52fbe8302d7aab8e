'use strict';
// Calling the library's exports: arguments lowered to C values, results
// lifted back, declared errors thrown as their classes.
//
// A value passed as a whole argument or result travels by its kind: integers
// as C scalars, booleans as int8, objects and callback implementations as
// handles, a string as a buffer of its raw UTF-8 bytes, anything else as a
// buffer holding exactly one encoded value.
const { ByteBuffer, CallStatusOut, newStatus } = require('./frame.cjs');
const { FutureFunctions } = require('./futures.cjs');
const { LiftError } = require('./errors.cjs');
const w = require('./wire.cjs');

/** How one kind of value is passed as a whole argument or result. */
class Top {
  constructor(codec) {
    this.codec = codec;
    this.ctype = ByteBuffer;
    this.suffix = 'buffer'; // the future functions that return it
  }
  /** Checks and encodes in JS; nothing reaches the library yet. */
  stage(value, writer) {
    const sub = new w.Writer();
    sub.lent = writer.lent;
    this.codec.write(sub, value);
    return sub.view();
  }
  toC(frame, staged) { return frame.toBuffer(staged); }
  lift(frame, raw) { return this.codec.decode(frame.take(raw)); }
  /** A callback's result as the buffer bytes the library expects. */
  asBytes(value) { return this.codec.encode(value).view(); }
}

class ScalarTop extends Top {
  constructor(codec) {
    super(codec);
    this.ctype = `uint${codec.bits}_t`;
    this.suffix = `u${codec.bits}`;
  }
  stage(value) { return this.codec.check(value); }
  toC(frame, staged) { return staged; }
  lift(frame, raw) { return typeof raw === 'bigint' ? w.liftU64(raw) : raw; }
}

class BoolTop extends ScalarTop {
  constructor(codec) {
    super({ bits: 8 });
    this.codec = codec;
    this.ctype = 'int8_t';
    this.suffix = 'i8';
  }
  stage(value) { return this.codec.check(value) ? 1 : 0; }
  lift(frame, raw) {
    if (raw !== 0 && raw !== 1) throw new LiftError('unexpected byte for Boolean');
    return raw === 1;
  }
}

class StringTop extends Top {
  stage(value) { return w.STRING.raw(value); }
  lift(frame, raw) { return w.utf8(frame.take(raw)); }
  asBytes(value) { return w.STRING.raw(value); }
}

/** A library object or a callback implementation, as its handle. */
class HandleTop extends ScalarTop {
  constructor(codec) {
    super({ bits: 64 });
    this.codec = codec;
  }
  stage(value, writer) {
    if (this.codec instanceof w.CallbackCodec) return this.codec.lend(value, writer.lent);
    return this.codec.lend(writer, value);
  }
  lift(frame, raw) {
    if (this.codec instanceof w.CallbackCodec) throw new LiftError('a callback implementation cannot come back from the library');
    return this.codec.cls._adopt(raw);
  }
}

function top(codec) {
  if (codec instanceof w.Bool) return new BoolTop(codec);
  if (codec instanceof w.UInt) return new ScalarTop(codec);
  if (codec instanceof w.Str) return new StringTop(codec);
  if (codec instanceof w.ObjectCodec || codec instanceof w.CallbackCodec) return new HandleTop(codec);
  return new Top(codec);
}

/** One exported constructor, method or function. Built on first use, so that
 * the codecs it names exist by then. */
class Export {
  constructor(frame, symbol, label, args, { result, error, receiver, isAsync }) {
    Object.assign(this, { frame, symbol, label, argSpec: args, resultCodec: result, error, receiver, isAsync });
    this.ready = false;
  }

  prepare() {
    this.args = this.argSpec().map(([name, codec]) => [name, top(codec)]);
    const result = this.resultCodec();
    this.result = result ? top(result) : null;
    this.errorCodec = this.error ? this.error() : null;
    const argTypes = (this.receiver ? ['uint64_t'] : []).concat(this.args.map(([, t]) => t.ctype));
    if (this.isAsync) {
      const suffix = this.result ? this.result.suffix : 'void';
      this.future = new FutureFunctions(this.frame, suffix, this.result ? this.result.ctype : 'void');
      this.fn = this.frame.fn(this.symbol, 'uint64_t', argTypes);
    } else {
      this.fn = this.frame.fn(this.symbol, this.result ? this.result.ctype : 'void', argTypes.concat([CallStatusOut]));
    }
    this.ready = true;
  }

  /** All arguments as C values, the receiver's lent reference first. If any
   * argument is refused, every reference lent so far is given back. */
  lower(receiver, values) {
    if (!this.ready) this.prepare();
    const writer = new w.Writer();
    const cArgs = [];
    try {
      const staged = this.args.map(([name, t], i) => {
        let s;
        w.within(`${this.label}: argument ${name}`, () => { s = t.stage(values[i], writer); });
        return s;
      });
      if (this.receiver) {
        const handle = receiver._lend();
        writer.lent.push(() => receiver.constructor._freeHandle(handle));
        cArgs.push(handle);
      }
      for (let i = 0; i < staged.length; i++) cArgs.push(this.args[i][1].toC(this.frame, staged[i]));
      return cArgs;
    } catch (e) {
      // Buffers already made are the library's to free once handed over; these never were.
      for (let i = this.receiver ? 1 : 0; i < cArgs.length; i++) {
        if (cArgs[i] && typeof cArgs[i] === 'object') this.frame.take(cArgs[i]);
      }
      writer.releaseLent();
      throw e;
    }
  }

  lift(status, raw) {
    this.frame.check(status, this.errorCodec);
    return this.result ? this.result.lift(this.frame, raw) : undefined;
  }

  call(receiver, ...values) {
    const args = this.lower(receiver, values);
    const status = newStatus();
    const raw = this.fn(...args, status);
    return this.lift(status, raw);
  }

  /** The operation's promise; aborting signal cancels it in the library. */
  callAsync(receiver, values, options) {
    const signal = options == null ? undefined : options.signal;
    if (signal && signal.aborted) return Promise.reject(signal.reason);
    return new Promise((resolve, reject) => {
      const args = this.lower(receiver, values);
      const handle = this.fn(...args);
      this.future.driver.start(this.future, handle, (status, raw) => {
        try {
          resolve(this.lift(status, raw));
        } catch (e) {
          reject(e);
        }
      }, reject, signal);
    });
  }
}

module.exports = { Export, top };
