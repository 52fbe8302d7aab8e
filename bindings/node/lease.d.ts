// The scoped lease, written by hand over the generated client.
import type { Claim, Pool, Sandbox, VelmoraClient } from './tessel_sdk';
import type { ClaimSpec } from './velmora_sdk_schema';

export interface LeaseOptions {
  /** Aborting it while the claim is made or waited for releases the claim and rejects. */
  signal?: AbortSignal;
  /** An explicit claim name; a random one otherwise. */
  name?: string;
  /** The claim's spec; the pool's template otherwise. */
  spec?: ClaimSpec;
}

/** A bound claim, released by `release()` or at the end of an `await using` scope. */
export declare class Lease implements AsyncDisposable {
  private constructor();
  readonly client: VelmoraClient;
  readonly claim: Claim;
  readonly sandbox: Sandbox;
  /** Deletes the claim, which releases the sandbox; once, however often it is called. */
  release(): Promise<void>;
  [Symbol.asyncDispose](): Promise<void>;
}

declare module './tessel_sdk' {
  interface VelmoraClient {
    /**
     * Creates a claim on pool, waits until it is bound and returns the lease; when
     * the wait fails or is aborted the claim is deleted before the error is thrown.
     */
    lease(pool: Pool, options?: LeaseOptions): Promise<Lease>;
  }
}
