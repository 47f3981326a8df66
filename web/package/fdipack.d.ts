// Types of the fdipack package.

/** An image format: version 2 or 5, little- or big-endian. */
export type Format = "v2le" | "v2be" | "v5le" | "v5be";

export declare const FORMATS: readonly Format[];

/** A failure of the library or of a call into it. */
export declare class FdipackError extends Error {
  /** The library's error identifier, e.g. "RD4005_FDI_FDIFailure". */
  readonly errorId: string;
  /** What kind of failure: "invalid argument", "invalid image", "flash full", "codeplug", ... */
  readonly status: string;
}

/** One codeplug block: its id (two letters, the first the low byte) and bytes. */
export interface CodeplugBlock {
  id: number;
  /** "RT", or "0x2F2E" for an id that is not two letters. */
  name: string;
  data: Uint8Array;
}

/** A block to write: by id or by name. */
export type BlockToWrite = { id: number; data: Uint8Array } | { name: string; data: Uint8Array };

export interface Finding {
  severity: "error" | "warning" | "notice";
  /** Byte offset into the image. */
  offset: number;
  check: string;
  message: string;
}

export interface LostRange {
  /** Bytes [start, end) of the block; start == end when the length lost is not known. */
  start: number;
  end: number;
  reason: string;
}

export interface SalvagedBlock extends CodeplugBlock {
  status: "intact" | "partial" | "lost";
  /** Rebuilt from its units' fixed headers alone. */
  foundWithoutMap: boolean;
  /** The whole block, lost bytes 0xFF. */
  data: Uint8Array;
  lost: LostRange[];
  /** Damage that cost no byte. */
  notes: string[];
}

export interface Salvage {
  blocks: SalvagedBlock[];
  unusableRecords: { record: number; id: number; name: string; reason: string }[];
  /** Why the map cannot be used at all; "" when it can. */
  mapProblem: string;
  mapNotes: string[];
  unplacedUnits: { unit: number; reason: string }[];
}

export interface ElementUnit {
  role: "data" | "group-table" | "sequence-table" | "fragment";
  flashBlock: number;
  /** Offsets in bytes from the start of the image. */
  headerOffset: number;
  dataOffset: number;
  size: number;
}

/** One element of the image as the look-up sees it. */
export interface Element {
  /** 0 to 15; the codeplug's units are type 0. */
  type: number;
  id: number;
  form: "single-instance" | "multi-instance" | "fragmented";
  /** The bytes its read-back gives. */
  size: number;
  units: ElementUnit[];
  /** Why it does not look up, or null when it does. */
  fault: string | null;
  /** A multi-instance element's record: sizes in bytes, the current instance from 0. */
  instanceCount: number;
  instanceSize: number;
  currentInstance: number;
  recordSize: number;
  /** A fragmented element's sequence tables, each with the sizes of the fragments it names. */
  fragmentSizes: number[][];
}

export interface Image {
  readonly format: Format;
  readonly blockSize: number;
  readonly blockCount: number;
  readonly granularity: number;
  /** How the format was decided: the detection's reasoning, "given" or "created". */
  readonly detection: string;
  /** The codeplug's blocks in stored order. */
  codeplug(): CodeplugBlock[];
  /** Writes the blocks in as the codeplug, all or nothing; codeplugSize defaults to their total. */
  writeCodeplug(blocks: BlockToWrite[], options?: { codeplugSize?: number }): void;
  /** The whole image. */
  bytes(): Uint8Array;
  /** verify's findings, in offset order. */
  verify(): Finding[];
  /** What is left of a damaged codeplug; damage gives a result, not an error. */
  salvage(): Salvage;
  /** Every element of every type, in order of type and id; only reads the image. */
  elements(): Element[];
  /** The bytes of element (type, id) as its read-back gives them. */
  readElement(type: number, id: number): Uint8Array;
  /** Frees the image; twice is harmless. Any other call afterwards throws. */
  close(): void;
}

export interface ToolResult {
  /** The tool's exit code: 0 success, 1 findings, 2 usage, 3 files, 4 bad image. */
  code: number;
  stdout: string;
  stderr: string;
  /** The files below `collect`, by path relative to it (or its name, for a file). */
  files: Record<string, Uint8Array>;
}

export interface Fdipack {
  readonly FdipackError: typeof FdipackError;
  readonly FORMATS: readonly Format[];
  /** Opens a copy of the bytes, in the format given or in the one detected. */
  open(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: { format?: Format; label?: string }): Image;
  /** A blank, erased image; defaults: 4 blocks of 65536 bytes, granularity 32, v5le. */
  create(geometry?: { blockCount?: number; blockSize?: number; granularity?: number; format?: Format }): Image;
  /** "RT" gives 0x5452; "0x5452" too. */
  blockId(name: string): number;
  /** 0x5452 gives "RT". */
  blockName(id: number): string;
  /** Runs a command of the fdipack tool over an in-memory folder holding `files`. */
  runTool(args: string[], options?: { files?: Record<string, Uint8Array>; collect?: string }): ToolResult;
}

/** Instantiates the WebAssembly module once; later calls give the same instance. */
export declare function load(): Promise<Fdipack>;
