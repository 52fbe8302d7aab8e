"""The interface of a built libvelmora_sdk.so as every binding generator sees
it: the description bytes its BIND_META_ symbols hold, decoded into one model,
grouped by component and checked against the library's exports. Each
language's generator is a writer over this model."""
