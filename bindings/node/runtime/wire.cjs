'use strict';
// The byte encoding of values that cross the library boundary: big-endian
// integers, 4-byte signed lengths and counts, 1-byte optional tags and
// booleans, enums as 1-based 4-byte variant numbers followed by their fields.
// A codec writes a JS value into a Writer and reads one from a Reader; the
// generated modules compose codecs for their records, enums, errors and objects.
const { LiftError } = require('./errors.cjs');

const MAX_COUNT = 2 ** 31 - 1;

/** Encoded bytes, and the references lent to the library while encoding them:
 * if the call never happens, releaseLent gives them back. */
class Writer {
  constructor() {
    this.buf = Buffer.allocUnsafe(256);
    this.at = 0;
    this.lent = [];
  }
  room(n) {
    if (this.at + n <= this.buf.length) return;
    const bigger = Buffer.allocUnsafe(Math.max(this.buf.length * 2, this.at + n));
    this.buf.copy(bigger, 0, 0, this.at);
    this.buf = bigger;
  }
  u8(v) { this.room(1); this.buf[this.at++] = v; }
  i32(v) { this.room(4); this.buf.writeInt32BE(v, this.at); this.at += 4; }
  count(n) {
    if (n > MAX_COUNT) throw new RangeError(`${n} elements or bytes are more than the boundary carries (${MAX_COUNT})`);
    this.i32(n);
  }
  bytes(b) { this.room(b.length); this.buf.set(b, this.at); this.at += b.length; }
  /** The bytes written so far (a view, valid until the next write). */
  view() { return this.buf.subarray(0, this.at); }
  releaseLent() {
    const lent = this.lent;
    this.lent = [];
    for (let i = lent.length - 1; i >= 0; i--) lent[i]();
  }
}

class Reader {
  constructor(data) { this.data = data; this.at = 0; }
  need(n) {
    const left = this.data.length - this.at;
    if (left < n) throw new LiftError(`not enough bytes remaining in buffer (${left} < ${n})`);
  }
  take(n) { this.need(n); this.at += n; return this.data.subarray(this.at - n, this.at); }
  u8() { this.need(1); return this.data[this.at++]; }
  i32() { this.need(4); const v = this.data.readInt32BE(this.at); this.at += 4; return v; }
  count() {
    const n = this.i32();
    if (n < 0) throw new LiftError('out of range integral type conversion attempted');
    return n;
  }
  finish() {
    const left = this.data.length - this.at;
    if (left) throw new LiftError(`junk data left in buffer after lifting (count: ${left})`);
  }
}

function typeName(value) {
  if (value === null) return 'null';
  if (typeof value === 'object') return value.constructor ? value.constructor.name : 'object';
  return typeof value;
}

/** Prefixes a failure while writing with where in the value it happened. */
function within(where, write) {
  try {
    write();
  } catch (e) {
    if ((e instanceof TypeError || e instanceof RangeError) && !e.velmoraPlaced) {
      const again = new e.constructor(`${where}: ${e.message}`);
      again.velmoraPlaced = true;
      throw again;
    }
    throw e;
  }
}

class Codec {
  /** One whole value as bytes, with the references lent while encoding it. */
  encode(value) {
    const w = new Writer();
    try {
      this.write(w, value);
    } catch (e) {
      w.releaseLent();
      throw e;
    }
    return w;
  }
  /** One whole value: every byte must belong to it. */
  decode(data) {
    const r = new Reader(data);
    const value = this.read(r);
    r.finish();
    return value;
  }
}

const U64_LIMIT = 2n ** 64n;

class UInt extends Codec {
  constructor(bits) {
    super();
    this.bits = bits;
    this.size = bits / 8;
  }
  /** A JS number or bigint as an unsigned integer of this width; never rounded. */
  check(value) {
    if (typeof value === 'bigint') {
      if (value < 0n || value >= (this.bits === 64 ? U64_LIMIT : BigInt(2 ** this.bits))) {
        throw new RangeError(`${value} is not an unsigned ${this.bits}-bit integer`);
      }
      return value;
    }
    if (typeof value !== 'number') throw new TypeError(`expected a number, got ${typeName(value)}`);
    if (!Number.isSafeInteger(value) || value < 0 || (this.bits < 64 && value >= 2 ** this.bits)) {
      throw new RangeError(`${value} is not an unsigned ${this.bits}-bit integer that a number holds exactly`);
    }
    return value;
  }
  write(w, value) {
    const v = this.check(value);
    w.room(this.size);
    if (this.bits === 64) w.buf.writeBigUInt64BE(BigInt(v), w.at);
    else w.buf.writeUIntBE(Number(v), w.at, this.size);
    w.at += this.size;
  }
  read(r) {
    r.need(this.size);
    const at = r.at;
    r.at += this.size;
    if (this.bits < 64) return r.data.readUIntBE(at, this.size);
    return liftU64(r.data.readBigUInt64BE(at));
  }
}

/** A u64 from the library as a number; one a number cannot hold exactly is refused. */
function liftU64(value) {
  const n = Number(value);
  if (!Number.isSafeInteger(n)) {
    throw new RangeError(`the library returned ${value}, more than a number holds exactly (${Number.MAX_SAFE_INTEGER})`);
  }
  return n;
}

class Bool extends Codec {
  check(value) {
    if (typeof value !== 'boolean') throw new TypeError(`expected a boolean, got ${typeName(value)}`);
    return value;
  }
  write(w, value) { w.u8(this.check(value) ? 1 : 0); }
  read(r) {
    const b = r.u8();
    if (b > 1) throw new LiftError('unexpected byte for Boolean');
    return b === 1;
  }
}

class Str extends Codec {
  raw(value) {
    if (typeof value !== 'string') throw new TypeError(`expected a string, got ${typeName(value)}`);
    if (!value.isWellFormed()) throw new TypeError('the text holds a lone surrogate and cannot be written as UTF-8');
    return Buffer.from(value, 'utf8');
  }
  write(w, value) {
    const raw = this.raw(value);
    w.count(raw.length);
    w.bytes(raw);
  }
  read(r) { return utf8(r.take(r.count())); }
}

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
function utf8(bytes) {
  try {
    return strictUtf8.decode(bytes);
  } catch (e) {
    throw new LiftError(`a string is not UTF-8: ${e.message}`);
  }
}

/** A sequence of unsigned 8-bit values, as a Uint8Array (a Buffer when read). */
class Bytes extends Codec {
  write(w, value) {
    if (!(value instanceof Uint8Array)) throw new TypeError(`expected a Uint8Array, got ${typeName(value)}`);
    w.count(value.length);
    w.bytes(value);
  }
  read(r) { return Buffer.from(r.take(r.count())); }
}

/** An optional value: null or undefined is absent. */
class Optional extends Codec {
  constructor(inner) { super(); this.inner = inner; }
  write(w, value) {
    if (value === undefined || value === null) {
      w.u8(0);
    } else {
      w.u8(1);
      this.inner.write(w, value);
    }
  }
  read(r) {
    const tag = r.u8();
    if (tag > 1) throw new LiftError('unexpected tag byte for Option');
    return tag ? this.inner.read(r) : undefined;
  }
}

class Sequence extends Codec {
  constructor(inner) { super(); this.inner = inner; }
  write(w, value) {
    if (!Array.isArray(value)) throw new TypeError(`expected an array, got ${typeName(value)}`);
    w.count(value.length);
    for (let i = 0; i < value.length; i++) within(`[${i}]`, () => this.inner.write(w, value[i]));
  }
  read(r) {
    const n = r.count();
    const out = [];
    for (let i = 0; i < n; i++) out.push(this.inner.read(r));
    return out;
  }
}

/** A map with string keys as a plain object; any other key type as a Map. */
class MapCodec extends Codec {
  constructor(key, value) {
    super();
    this.key = key;
    this.value = value;
    this.plain = key instanceof Str;
  }
  write(w, value) {
    let entries;
    if (value instanceof Map) entries = [...value];
    else if (this.plain && value !== null && typeof value === 'object' && !Array.isArray(value)) entries = Object.entries(value);
    else throw new TypeError(`expected ${this.plain ? 'an object or a Map' : 'a Map'}, got ${typeName(value)}`);
    w.count(entries.length);
    for (const [k, v] of entries) {
      within(`[${JSON.stringify(k)}]`, () => {
        this.key.write(w, k);
        this.value.write(w, v);
      });
    }
  }
  read(r) {
    const n = r.count();
    // A repeated key replaces the earlier entry.
    if (this.plain) {
      const out = {};
      for (let i = 0; i < n; i++) {
        const k = this.key.read(r);
        Object.defineProperty(out, k, { value: this.value.read(r), enumerable: true, writable: true, configurable: true });
      }
      return out;
    }
    const out = new Map();
    for (let i = 0; i < n; i++) {
      const k = this.key.read(r);
      out.set(k, this.value.read(r));
    }
    return out;
  }
}

/** A record as a plain object with its fields in declared order; the fields
 * are set once every codec of the module exists, since records refer to each other. */
class RecordCodec extends Codec {
  constructor(name) {
    super();
    this.name = name;
    this.fields = []; // [jsName, codec, optional]
  }
  write(w, value) {
    if (value === null || typeof value !== 'object') throw new TypeError(`expected a ${this.name}, got ${typeName(value)}`);
    for (const [name, codec, optional] of this.fields) {
      const field = value[name];
      if (field === undefined && !optional) throw new TypeError(`${this.name}.${name} is missing`);
      within(`${this.name}.${name}`, () => codec.write(w, field));
    }
  }
  read(r) {
    const out = {};
    for (const [name, codec] of this.fields) {
      const v = codec.read(r);
      if (v !== undefined) out[name] = v;
    }
    return out;
  }
}

/** A plain enum as one of its variant names (a string-literal union). */
class EnumCodec extends Codec {
  constructor(name, variants) {
    super();
    this.name = name;
    this.variants = variants;
    this.numbers = new Map(variants.map((v, i) => [v, i + 1]));
  }
  write(w, value) {
    const number = this.numbers.get(value);
    if (number === undefined) {
      throw new TypeError(`expected one of ${this.variants.map((v) => JSON.stringify(v)).join(', ')} (${this.name}), got ${JSON.stringify(value)}`);
    }
    w.i32(number);
  }
  read(r) {
    const number = r.i32();
    if (number < 1 || number > this.variants.length) throw new LiftError(`Invalid ${this.name} enum value: ${number}`);
    return this.variants[number - 1];
  }
}

/** An error enum: the variant number, then that variant's fields; each
 * variant is an Error class. The variants are set with the fields. */
class ErrorCodec extends Codec {
  constructor(cls) {
    super();
    this.cls = cls;
    this.variants = []; // [variantClass, [[jsName, codec, optional]...]]
  }
  write(w, value) {
    const number = this.variants.findIndex(([variant]) => value !== null && value !== undefined && value.constructor === variant);
    if (number < 0) throw new TypeError(`expected a variant of ${this.cls.name}, got ${typeName(value)}`);
    w.i32(number + 1);
    const [variant, fields] = this.variants[number];
    for (const [name, codec] of fields) within(`${variant.prototype.name}.${name}`, () => codec.write(w, value[name]));
  }
  read(r) {
    const number = r.i32();
    if (number < 1 || number > this.variants.length) throw new LiftError(`Invalid ${this.cls.name} enum value: ${number}`);
    const [variant, fields] = this.variants[number - 1];
    const values = {};
    for (const [name, codec] of fields) values[name] = codec.read(r);
    return new variant(values);
  }
}

/** A library object as its 8-byte handle. Writing lends the library one
 * reference of its own; reading adopts the reference the bytes carry. */
class ObjectCodec extends Codec {
  constructor(cls) { super(); this.cls = cls; }
  lend(w, value) {
    if (!(value instanceof this.cls)) throw new TypeError(`expected a ${this.cls.name}, got ${typeName(value)}`);
    const handle = value._lend();
    w.lent.push(() => this.cls._freeHandle(handle));
    return handle;
  }
  write(w, value) {
    const handle = this.lend(w, value);
    w.room(8);
    w.buf.writeBigUInt64BE(BigInt(handle), w.at);
    w.at += 8;
  }
  read(r) {
    r.need(8);
    const handle = r.data.readBigUInt64BE(r.at);
    r.at += 8;
    return this.cls._adopt(handle <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(handle) : handle);
  }
}

/** An implementation of a callback interface, passed as its handle; the
 * binding is set once the interface's table is registered. */
class CallbackCodec extends Codec {
  constructor(name) { super(); this.name = name; this.binding = null; }
  lend(value, lent) { return this.binding.lend(value, lent); }
}

module.exports = {
  Writer, Reader, Codec, UInt, Bool, Str, Bytes, Optional, Sequence, MapCodec, RecordCodec, EnumCodec, ErrorCodec,
  ObjectCodec, CallbackCodec, within, typeName, utf8, liftU64,
  U8: new UInt(8), U16: new UInt(16), U32: new UInt(32), U64: new UInt(64), BOOL: new Bool(), STRING: new Str(), BYTES: new Bytes(),
};
