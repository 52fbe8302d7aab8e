'use strict';
// Library objects as JS objects that own one reference each.
const { InternalError, ObjectClosedError } = require('./errors.cjs');
const { CallStatusOut, SUCCESS, newStatus } = require('./frame.cjs');

// Only the binding makes objects from handles; users call the constructors.
const ADOPT = Symbol('velmora.adopt');

// The safety net: a reference not given back by close() is given back once
// its object is collected.
const collected = new FinalizationRegistry(({ cls, handle }) => {
  try {
    const status = newStatus();
    cls._freeFn(handle, status);
    if (status.code !== SUCCESS) cls._frame.take(status.error_buf);
  } catch {
    // nothing to report to: the object is gone
  }
});

/**
 * Owns one handle: a reference to a library object. The reference is given
 * back exactly once, by close(), by the end of a `using` scope or when the
 * object is collected; a call made with the object lends the library a
 * reference of its own, so the object stays usable afterwards.
 */
class LibraryObject {
  constructor(token, handle) {
    if (token !== ADOPT) {
      throw new TypeError(`${new.target.name} is made by its constructors or returned by the library`);
    }
    if (handle === 0 || handle === 0n) throw new InternalError(`the library returned a null ${new.target.name}`);
    this._handle = handle;
    collected.register(this, { cls: new.target, handle }, this);
  }

  static _bind(frame, cloneSymbol, freeSymbol) {
    this._frame = frame;
    this._cloneFn = frame.fn(cloneSymbol, 'uint64_t', ['uint64_t', CallStatusOut]);
    this._freeFn = frame.fn(freeSymbol, 'void', ['uint64_t', CallStatusOut]);
  }

  /** Wraps a handle whose reference now belongs to the new object. */
  static _adopt(handle) {
    return new this(ADOPT, handle);
  }

  static _freeHandle(handle) {
    const status = newStatus();
    this._freeFn(handle, status);
    this._frame.check(status, null);
  }

  /** A new reference for the library to consume. */
  _lend() {
    if (!this._handle) throw new ObjectClosedError(`${this.constructor.name} is closed`);
    const status = newStatus();
    const handle = this.constructor._cloneFn(this._handle, status);
    this.constructor._frame.check(status, null);
    return handle;
  }

  /** The reference, moved out of this object (which is then closed). */
  _release() {
    const handle = this._handle;
    this._handle = 0;
    collected.unregister(this);
    return handle;
  }

  /** True once the reference was given back. */
  get closed() {
    return !this._handle;
  }

  /** Gives the reference back; later calls throw ObjectClosedError. */
  close() {
    const handle = this._handle;
    if (!handle) return;
    this._handle = 0;
    collected.unregister(this);
    const status = newStatus();
    this.constructor._freeFn(handle, status);
    if (status.code !== SUCCESS) this.constructor._frame.take(status.error_buf);
  }

  [Symbol.dispose]() {
    this.close();
  }

  [Symbol.for('nodejs.util.inspect.custom')]() {
    return `${this.constructor.name} <${this._handle ? 'handle 0x' + this._handle.toString(16) : 'closed'}>`;
  }
}

module.exports = { ADOPT, LibraryObject };
