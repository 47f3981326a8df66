// fdipack for JavaScript: the library in WebAssembly, for Node.js 18+ and browsers.
//
//   import { load } from "fdipack";
//   const fdi = await load();
//   const image = fdi.open(bytes);               // format detected
//   image.codeplug();                            // [{ id, name, data }, ...]
//
// Failures throw FdipackError with the library's error identifier and message.
// The page bundles this file into its worker (web/tools/bundle.mjs): it keeps to
// one import and plain exports.
import createFdipackModule, { wasmBase64 } from "./dist/fdipack_wasm.js";

/** The formats an image can have. */
export const FORMATS = Object.freeze(["v2le", "v2be", "v5le", "v5be"]);

/** A failure of the library or of a call into it. */
export class FdipackError extends Error {
  constructor(errorId, message, status) {
    super(message);
    this.name = "FdipackError";
    this.errorId = errorId;
    this.status = status;
  }
}

// The C interface's statuses, as fdipack_status_name gives them.
const STATUS_NAMES = {
  "-1": "invalid argument", "-2": "no memory", "-3": "invalid image", "-4": "flash full",
  "-5": "codeplug", "-6": "codeplug size", "-7": "buffer too small", "-8": "failure",
};
const GENERIC_ID = "RD4999_FDI_DotFXException";

function argumentError(message) {
  return new FdipackError(GENERIC_ID, message, "invalid argument");
}

// A binding call gives its result, or {errorId, message, status} on failure.
function checked(result) {
  if (result !== null && typeof result === "object" && typeof result.errorId === "string" &&
      typeof result.status === "number")
    throw new FdipackError(result.errorId, result.message, STATUS_NAMES[result.status] ?? "failure");
  return result;
}

function decodeBase64(text) {
  if (typeof Buffer === "function") return new Uint8Array(Buffer.from(text, "base64"));
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function asBytes(data, what) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw argumentError(`${what}: a Uint8Array, ArrayBuffer or typed array, not ${typeof data}`);
}

function wholeNumber(value, name) {
  if (!Number.isSafeInteger(value) || value < 0)
    throw argumentError(`${name}: ${value} is not a whole number from 0 to 2^53 - 1`);
  return value;
}

class Fdipack {
  #module;
  #names = new Map();

  constructor(module) {
    this.#module = module;
    this.FdipackError = FdipackError;
    this.FORMATS = FORMATS;
  }

  /** Opens a copy of `bytes`, in `options.format` or in the format detected. */
  open(bytes, options = {}) {
    const data = asBytes(bytes, "bytes");
    const format = options.format ?? "";
    if (typeof format !== "string") throw argumentError(`format: a name such as "v5le", not ${typeof format}`);
    const handle = new this.#module.Image();
    try {
      this.#withCopy(data, (pointer) =>
        checked(handle.open(pointer, data.length, format, options.label ?? "image")));
      return new Image(this, handle);
    } catch (error) {
      handle.delete();
      throw error;
    }
  }

  /** A blank, erased image: every flash block but the last gets a block header. */
  create({ blockCount = 4, blockSize = 65536, granularity = 32, format = "v5le" } = {}) {
    const handle = new this.#module.Image();
    try {
      checked(handle.create(wholeNumber(blockCount, "blockCount"), wholeNumber(blockSize, "blockSize"),
                            wholeNumber(granularity, "granularity"), String(format)));
      return new Image(this, handle);
    } catch (error) {
      handle.delete();
      throw error;
    }
  }

  /** The id of a block name: "RT" gives 0x5452, the first character the low byte. */
  blockId(name) {
    const id = this.#module.parseBlockId(String(name));
    if (id < 0) throw argumentError(`block name "${name}": two characters ("RT") or a hexadecimal id ("0x5452")`);
    return id;
  }

  /** The name of a block id: 0x5452 gives "RT". */
  blockName(id) {
    let name = this.#names.get(id);
    if (name === undefined) {
      name = this.#module.blockIdText(wholeNumber(id, "id") & 0xffff);
      this.#names.set(id, name);
    }
    return name;
  }

  /**
   * Runs a command of the fdipack tool over an in-memory folder: `files` maps
   * paths to bytes put there first; the result gives the exit code, what the
   * command wrote on standard output and error, and the files below `collect`.
   */
  runTool(args, { files = {}, collect } = {}) {
    const fs = this.#module.FS;
    const root = "/run";
    removeTree(fs, root);
    fs.mkdir(root);
    try {
      for (const [path, data] of Object.entries(files)) {
        makeParents(fs, `${root}/${path}`);
        fs.writeFile(`${root}/${path}`, asBytes(data, path));
      }
      fs.chdir(root);
      const result = this.#module.runTool(args.map(String));
      const output = { code: result.code, stdout: result.out, stderr: result.err, files: {} };
      if (collect !== undefined) collectFiles(fs, `${root}/${collect}`, "", output.files);
      return output;
    } finally {
      fs.chdir("/");
      removeTree(fs, root);
    }
  }

  // Copies `parts` (one Uint8Array or a list of them), one after another, into
  // the module's memory for the length of `use`, which gets their address.
  #withCopy(parts, use) {
    const list = Array.isArray(parts) ? parts : [parts];
    const total = list.reduce((n, part) => n + part.length, 0);
    const pointer = this.#module._malloc(Math.max(1, total));
    if (pointer === 0) throw new FdipackError("RD4002_FDI_OutOfRam", `out of memory for ${total} bytes`, "no memory");
    try {
      const heap = this.#module.HEAPU8;
      let at = pointer;
      for (const part of list) {
        heap.set(part, at);
        at += part.length;
      }
      return use(pointer);
    } finally {
      this.#module._free(pointer);
    }
  }

  _withCopy(parts, use) {
    return this.#withCopy(parts, use);
  }

  _heap() {
    return this.#module.HEAPU8;
  }
}

function makeParents(fs, path) {
  const parts = path.split("/").filter(Boolean);
  let at = "";
  for (const part of parts.slice(0, -1)) {
    at += `/${part}`;
    if (!fs.analyzePath(at).exists) fs.mkdir(at);
  }
}

function removeTree(fs, path) {
  if (!fs.analyzePath(path).exists) return;
  if (!fs.isDir(fs.stat(path).mode)) {
    fs.unlink(path);
    return;
  }
  for (const name of fs.readdir(path)) if (name !== "." && name !== "..") removeTree(fs, `${path}/${name}`);
  fs.rmdir(path);
}

function collectFiles(fs, path, relative, into) {
  if (!fs.analyzePath(path).exists) return;
  if (!fs.isDir(fs.stat(path).mode)) {
    into[relative || path.split("/").pop()] = fs.readFile(path);
    return;
  }
  for (const name of fs.readdir(path).sort())
    if (name !== "." && name !== "..") collectFiles(fs, `${path}/${name}`, relative ? `${relative}/${name}` : name, into);
}

function copyOf(view) {
  return view.slice();
}

class Image {
  #fdi;
  #handle;
  #properties;

  constructor(fdi, handle) {
    this.#fdi = fdi;
    this.#handle = handle;
    this.#properties = checked(handle.properties());
  }

  /** "v2le", "v2be", "v5le" or "v5be". */
  get format() { return this.#properties.format; }
  get blockSize() { return this.#properties.blockSize; }
  get blockCount() { return this.#properties.blockCount; }
  get granularity() { return this.#properties.granularity; }
  /** How the format was decided: the detection's reasoning, "given" or "created". */
  get detection() { return this.#properties.detection; }

  /** The codeplug's blocks in stored order: [{ id, name, data }]. */
  codeplug() {
    const table = checked(this.#live().codeplug()).slice();
    const heap = this.#fdi._heap();
    const blocks = [];
    for (let i = 0; i < table.length; i += 3) {
      const [id, size, address] = [table[i], table[i + 1], table[i + 2]];
      blocks.push({ id, name: this.#fdi.blockName(id), data: heap.slice(address, address + size) });
    }
    return blocks;
  }

  /**
   * Writes `blocks` ([{ id, data }] or [{ name, data }]) in as the codeplug, all
   * or nothing. `codeplugSize` spreads the units over the flash blocks; by
   * default the total of the blocks' sizes.
   */
  writeCodeplug(blocks, { codeplugSize } = {}) {
    if (!Array.isArray(blocks)) throw argumentError("blocks: a list of { id, data } or { name, data }");
    // One buffer: [id, size] per block as 32-bit words, then the blocks' bytes.
    const table = new Uint32Array(2 * blocks.length);
    const datas = blocks.map((block, i) => {
      const id = block.id !== undefined ? block.id : this.#fdi.blockId(block.name);
      if (!Number.isInteger(id) || id < 0 || id > 0xffff) throw argumentError(`block ${i + 1}: id ${id} is not a 16-bit value`);
      const data = asBytes(block.data, `block ${i + 1}: data`);
      table[2 * i] = id;
      table[2 * i + 1] = data.length;
      return data;
    });
    const total = datas.reduce((n, d) => n + d.length, 0);
    const size = wholeNumber(codeplugSize ?? total, "codeplugSize");
    const handle = this.#live();
    this.#fdi._withCopy([new Uint8Array(table.buffer), ...datas], (pointer) =>
      checked(handle.writeCodeplug(pointer, blocks.length, pointer + table.byteLength, size)));
  }

  /** The whole image. */
  bytes() {
    return copyOf(checked(this.#live().bytes()));
  }

  /** verify's findings: [{ severity, offset, check, message }]. */
  verify() {
    return checked(this.#live().verify());
  }

  /** What is left of a damaged codeplug; damage gives a result, not an error. */
  salvage() {
    const result = checked(this.#live().salvage());
    for (const block of result.blocks) block.data = copyOf(block.data);
    return result;
  }

  /**
   * Every element of every type, in order of type and id; one that does not
   * look up is listed with its fault. Only reads the image.
   */
  elements() {
    return checked(this.#live().elements());
  }

  /** The bytes of element (type, id) as its read-back gives them. */
  readElement(type, id) {
    if (!Number.isInteger(type) || type < 0 || type > 15) throw argumentError(`type ${type}: not 0 to 15`);
    if (!Number.isInteger(id) || id < 0 || id > 0xffff) throw argumentError(`id ${id}: not 0 to 65535`);
    return copyOf(checked(this.#live().element(type, id)));
  }

  /** Frees the image; twice is harmless. */
  close() {
    if (this.#handle === null) return;
    this.#handle.delete();
    this.#handle = null;
  }

  #live() {
    if (this.#handle === null) throw argumentError("the image is closed");
    return this.#handle;
  }
}

let loading = null;

/** Instantiates the WebAssembly module, once; later calls give the same instance. */
export function load() {
  loading ??= createFdipackModule({
    wasmBinary: decodeBase64(wasmBase64),
    print: () => {},
    printErr: () => {},
  }).then((module) => {
    // The in-memory files belong to this process alone; the tool gives what it
    // writes the permissions of a umask that the module does not keep.
    module.FS.ignorePermissions = true;
    return new Fdipack(module);
  });
  return loading;
}
