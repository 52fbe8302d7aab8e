'use strict';
// Support shared by the generated Velmora SDK modules: the call frame, the
// value encoding, library objects, futures driven from Node's event loop and
// JS implementations of the callback interfaces. Written by hand; the
// generated modules build on it.
const errors = require('./errors.cjs');
const frame = require('./frame.cjs');
const wire = require('./wire.cjs');
const { ADOPT, LibraryObject } = require('./objects.cjs');
const { Export } = require('./calls.cjs');
const { CallbackInterface, foreignObjectCount } = require('./callbacks.cjs');
const { counters } = require('./futures.cjs');

module.exports = {
  ...errors, wire, ADOPT, LibraryObject, Export, CallbackInterface, foreignObjectCount,
  futureCounters: counters, LIBRARY_ENV: frame.LIBRARY_ENV,
  frame: (recordedPath, component, module) => new frame.Frame(frame.loadLibrary(recordedPath), component, module),
};
