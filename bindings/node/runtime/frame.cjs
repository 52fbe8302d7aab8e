'use strict';
// The call frame: the C types every export uses, loading the shared object
// once, the buffer functions, call statuses, and the load-time check that the
// library is the one the binding was generated from.
const fs = require('node:fs');
const nodePath = require('node:path');
const koffi = require('koffi');
const { CallCancelledError, InternalError } = require('./errors.cjs');
const { utf8 } = require('./wire.cjs');

const LIBRARY_ENV = 'VELMORA_SDK_LIBRARY';
const SUCCESS = 0, ERROR = 1, UNEXPECTED_ERROR = 2, CANCELLED = 3;

const ByteBuffer = koffi.struct('VelmoraByteBuffer', { capacity: 'uint64_t', len: 'uint64_t', data: 'void *' });
const BorrowedBytes = koffi.struct('VelmoraBorrowedBytes', { len: 'int32_t', data: 'void *' });
const CallStatus = koffi.struct('VelmoraCallStatus', { code: 'int8_t', error_buf: ByteBuffer });
const CallStatusOut = koffi.out(koffi.pointer(CallStatus));

const libc = koffi.load('libc.so.6');
// Copying into a Buffer is several times faster than a koffi view of the bytes.
const memcpy = libc.func('void *memcpy(void *dst, void *src, size_t n)');

const loaded = new Map();

/** The shared object named by VELMORA_SDK_LIBRARY, or else the one the binding
 * was generated from; each file is loaded once. A relative recorded path names
 * a file inside the package: the packed package carries its library. */
function loadLibrary(recordedPath) {
  const path = process.env[LIBRARY_ENV] || nodePath.resolve(__dirname, '..', recordedPath);
  let key;
  try {
    key = fs.realpathSync(path);
  } catch (e) {
    throw new Error(`cannot load the Velmora SDK library ${JSON.stringify(path)} (set ${LIBRARY_ENV} to its path): ${e.message}`);
  }
  if (!loaded.has(key)) {
    try {
      loaded.set(key, { lib: koffi.load(key), path: key });
    } catch (e) {
      throw new Error(`cannot load the Velmora SDK library ${JSON.stringify(path)} (set ${LIBRARY_ENV} to its path): ${e.message}`);
    }
  }
  return loaded.get(key);
}

function newStatus() {
  return { code: SUCCESS, error_buf: { capacity: 0, len: 0, data: null } };
}

/** The frame functions of one component (ffi_<component>_...). */
class Frame {
  constructor(library, component, module) {
    this.lib = library.lib;
    this.library = library;
    this.component = component;
    this.module = module;
    this.prefix = `ffi_${component}_`;
    this._fromBytes = this.fn(this.prefix + 'buffer_from_bytes', ByteBuffer, [BorrowedBytes, CallStatusOut]);
    this._free = this.fn(this.prefix + 'buffer_free', 'void', [ByteBuffer, CallStatusOut]);
  }

  /** A declared export; a missing symbol means the binding is out of date. */
  fn(name, result, args) {
    try {
      return this.lib.func(name, result, args);
    } catch (e) {
      throw new Error(`${this.module}: the library does not export ${name}; regenerate the binding (${e.message})`);
    }
  }

  /** The export if the library has it, else null (optional exports). */
  optionalFn(name, result, args) {
    try {
      return this.lib.func(name, result, args);
    } catch {
      return null;
    }
  }

  /** Refuses a library of another contract or whose descriptions differ from
   * those the binding was generated from. */
  checkLibrary(contractVersion, checksums) {
    const version = this.fn(this.prefix + 'contract_version', 'uint32_t', [])();
    if (version !== contractVersion) {
      throw new Error(`${this.module}: the library implements contract version ${version}, ` +
                      `this binding was generated for ${contractVersion}`);
    }
    for (const [symbol, [expected, label]] of Object.entries(checksums)) {
      const actual = this.fn(symbol, 'uint16_t', [])();
      if (actual !== expected) {
        const hex = (v) => '0x' + v.toString(16).padStart(4, '0');
        throw new Error(`${this.module}: ${label} differs from the library's (checksum ${hex(actual)}, ` +
                        `the binding was generated with ${hex(expected)}); regenerate the binding from this library`);
      }
    }
  }

  /** A library buffer holding a copy of data. */
  toBuffer(data) {
    if (data.length > 2 ** 31 - 1) throw new RangeError(`${data.length} bytes are more than the boundary carries`);
    const status = newStatus();
    const buf = this._fromBytes({ len: data.length, data: data.length ? data : null }, status);
    this.check(status, null);
    return buf;
  }

  /** The bytes of a buffer the library handed over; the buffer is freed. */
  take(buf) {
    const n = Number(buf.len);
    const out = Buffer.allocUnsafe(n);
    if (n) memcpy(out, buf.data, n);
    if (buf.capacity || n) {
      const status = newStatus();
      this._free(buf, status);
      if (status.code !== SUCCESS) throw new InternalError(`could not free a buffer: code ${status.code}`);
    }
    return out;
  }

  /** Throws what a failed call reported: the declared error as its class, an
   * unexpected failure as InternalError. */
  check(status, errorCodec) {
    const code = status.code;
    if (code === SUCCESS) return;
    const detail = this.take(status.error_buf);
    if (code === ERROR && errorCodec) throw errorCodec.decode(detail);
    if (code === CANCELLED) throw new CallCancelledError('the call was cancelled before it had a result');
    if (code === ERROR) throw new InternalError(`the library reported a declared error where none is declared: ${detail.toString('hex')}`);
    let message;
    try {
      message = utf8(detail);
    } catch {
      message = detail.toString('latin1');
    }
    throw new InternalError(message || `unexpected failure (code ${code})`);
  }

  /** A call status reporting a failure, its message in a library buffer. */
  failure(code, message) {
    return { code, error_buf: this.toBuffer(Buffer.from(message, 'utf8')) };
  }
}

module.exports = {
  LIBRARY_ENV, SUCCESS, ERROR, UNEXPECTED_ERROR, CANCELLED, ByteBuffer, BorrowedBytes, CallStatus, CallStatusOut,
  Frame, loadLibrary, newStatus,
};
