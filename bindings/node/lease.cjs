'use strict';
// A scoped lease, written by hand over the generated client: a claim made on
// a pool, waited for until bound, and released when the scope ends, also when
// the wait fails or is aborted, so that no sandbox stays leased by mistake.
//
//   await using lease = await client.lease(pool, { name: 'ci-42' });
//   lease.sandbox.services; // released at the end of the block
const { VelmoraClient } = require('./tessel_sdk.cjs');

class Lease {
  constructor(client, claim, sandbox) {
    this.client = client;
    this.claim = claim;
    this.sandbox = sandbox;
    this.released = null;
  }

  /** Deletes the claim, which releases the sandbox; once, however often it is called. */
  release() {
    if (!this.released) this.released = this.client.deleteClaim(this.claim);
    return this.released;
  }

  [Symbol.asyncDispose]() {
    return this.release();
  }
}

Object.defineProperty(VelmoraClient.prototype, 'lease', {
  configurable: true,
  writable: true,
  async value(pool, options = {}) {
    const { signal, name, spec } = options;
    const claim = await this.createClaim({ pool, spec, name }, { signal });
    try {
      return new Lease(this, claim, await this.waitClaim(claim, { signal }));
    } catch (e) {
      // Never leave the claim behind; a failure to delete it is reported beside the first.
      try {
        await this.deleteClaim(claim);
      } catch (cleanup) {
        e.releaseError = cleanup;
      }
      throw e;
    }
  },
});

module.exports = { Lease };
