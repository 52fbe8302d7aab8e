"""A scoped lease, written by hand over the generated client: a claim made on
a pool, waited for until bound, and released when the block ends, also when
the wait fails or is cancelled, so that no sandbox stays leased by mistake.

    async with client.lease(pool) as sandbox:
        ...  # the claim is deleted when the block ends, however it ends
"""
from __future__ import annotations

import sys
from typing import Any, Optional


class Lease:
    """The claim of one `async with client.lease(pool)` block."""

    def __init__(self, client: Any, pool: Any, name: Optional[str], spec: Any) -> None:
        self.client, self.pool, self.name, self.spec = client, pool, name, spec
        self.claim: Any = None
        self.sandbox: Any = None

    async def __aenter__(self) -> Any:
        sdk = sys.modules[type(self.client).__module__]
        self.claim = await self.client.create_claim(sdk.CreateClaimRequest(self.pool, self.spec, self.name))
        try:
            self.sandbox = await self.client.wait_claim(self.claim)
        except BaseException:  # a failed or cancelled wait leaves no claim behind
            await self.release()
            raise
        return self.sandbox

    async def __aexit__(self, *exc: Any) -> None:
        await self.release()

    async def release(self) -> None:
        """Deletes the claim, which releases its sandbox; once, however often it is called."""
        claim, self.claim = self.claim, None
        if claim is not None:
            await self.client.delete_claim(claim)


def lease(self: Any, pool: Any, name: Optional[str] = None, spec: Any = None) -> Lease:
    """A claim on pool for the length of an `async with` block, which binds the
    sandbox: created and waited for on entry, deleted on exit (also when the
    wait fails or the task is cancelled)."""
    return Lease(self, pool, name, spec)


def install(client_class: type) -> None:
    """Gives the generated client class its lease method."""
    client_class.lease = lease
