// The hand-written runtime's public types, shared by the generated declarations.

/** The options every operation takes last. */
export interface CallOptions {
  /** Aborting it cancels the operation in the library; the promise rejects with its reason. */
  signal?: AbortSignal;
}

/** What the library passes to a method of a user's callback object. */
export interface CallbackOptions {
  /** Aborted when the library no longer waits for the outcome. */
  signal: AbortSignal;
}

/** Base of every error the library reports. */
export declare class VelmoraError extends Error {}
/** An unexpected failure inside the library, reported with its message. */
export declare class InternalError extends VelmoraError {}
/** Bytes from the library that do not decode as the value they should hold. */
export declare class LiftError extends InternalError {}
/** A future that completed without a result: the library cancelled it. */
export declare class CallCancelledError extends VelmoraError {}
/** An object used after close(): its reference was already given back. */
export declare class ObjectClosedError extends Error {}
/** Base of a declared error enum; each variant is a subclass carrying its fields. */
export declare abstract class ErrorEnum extends VelmoraError {
  protected constructor();
}

/**
 * Owns one reference to a library object, given back by close(), at the end of a
 * `using` scope or, failing both, when the object is collected.
 */
export declare abstract class LibraryObject implements Disposable {
  protected constructor();
  /** True once the reference was given back. */
  get closed(): boolean;
  /** Gives the reference back; later calls throw ObjectClosedError. */
  close(): void;
  [Symbol.dispose](): void;
}
