'use strict';
// The errors the binding raises besides the library's declared error enums,
// and the base that every declared error enum's classes derive from.

/** Base of every error the library reports. */
class VelmoraError extends Error {}
Object.defineProperty(VelmoraError.prototype, 'name', { value: 'VelmoraError', writable: true });

/** An unexpected failure inside the library, reported with its message. */
class InternalError extends VelmoraError {}
Object.defineProperty(InternalError.prototype, 'name', { value: 'InternalError', writable: true });

/** Bytes from the library that do not decode as the value they should hold. */
class LiftError extends InternalError {}
Object.defineProperty(LiftError.prototype, 'name', { value: 'LiftError', writable: true });

/** A future that completed without a result: the library cancelled it. */
class CallCancelledError extends VelmoraError {}
Object.defineProperty(CallCancelledError.prototype, 'name', { value: 'CallCancelledError', writable: true });

/** An object used after close(): its reference was already given back. */
class ObjectClosedError extends Error {}
Object.defineProperty(ObjectClosedError.prototype, 'name', { value: 'ObjectClosedError', writable: true });

/**
 * Base of a declared error enum (SdkError); each variant is a subclass
 * (SdkError.Status) whose instances carry the variant's fields.
 */
class ErrorEnum extends VelmoraError {
  constructor(fields) {
    super('');
    const own = this.constructor.fields;
    if (!own) throw new TypeError(`${this.constructor.name} is not a variant: construct one of its variants`);
    for (const name of own) this[name] = fields == null ? undefined : fields[name];
    this.message = own.map((name) => `${name}=${JSON.stringify(this[name])}`).join(', ');
  }
}

/** Makes a variant class of error reachable as error[name] (SdkError.Status). */
function variant(error, name, fields) {
  const cls = { [name]: class extends error {} }[name];
  cls.fields = Object.freeze(fields.slice());
  Object.defineProperty(cls.prototype, 'name', { value: `${error.name}.${name}`, writable: true });
  Object.defineProperty(error, name, { value: cls, enumerable: true });
  return cls;
}

module.exports = { VelmoraError, InternalError, LiftError, CallCancelledError, ObjectClosedError, ErrorEnum, variant };
