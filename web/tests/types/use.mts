// The README's calls and every part of the surface, as a TypeScript program
// would write them: compiled against fdipack.d.ts, never run.
import { load, FdipackError, FORMATS, type Format, type Image, type Salvage, type ToolResult } from "../../package/fdipack.js";

const fdi = await load();
const format: Format = FORMATS[0];
const image: Image = fdi.open(new Uint8Array(262144), { format, label: "radio.img" });
const detected: Image = fdi.open(new ArrayBuffer(262144));
const sizes: number[] = [image.blockSize, image.blockCount, image.granularity];
const how: string = detected.detection;
const blocks = image.codeplug();
const first: { id: number; name: string; data: Uint8Array } = blocks[0];
const blank = fdi.create({ blockCount: 4, blockSize: 65536, granularity: 32, format: "v5le" });
blank.writeCodeplug([{ id: 0x5452, data: first.data }, { name: "GP", data: new Uint8Array(128) }]);
blank.writeCodeplug(blocks, { codeplugSize: 12120 });
const bytes: Uint8Array = blank.bytes();
const severity: "error" | "warning" | "notice" = image.verify()[0].severity;
const salvage: Salvage = image.salvage();
const lost: number = salvage.blocks[0].lost[0].end - salvage.blocks[0].lost[0].start;
const element = image.elements()[0];
const fault: string | null = element.fault;
const elementBytes: Uint8Array = image.readElement(element.type, element.id);
const role: string = element.units[0].role;
const id: number = fdi.blockId("RT");
const name: string = fdi.blockName(id);
const run: ToolResult = fdi.runTool(["unpack", "radio.img", "-o", "radio"], { files: { "radio.img": bytes }, collect: "radio" });
const manifest: Uint8Array | undefined = run.files["codeplug.json"];
try {
  image.close();
} catch (error) {
  if (error instanceof fdi.FdipackError && error instanceof FdipackError) {
    const what: string = `${error.errorId} ${error.status} ${error.message}`;
    console.log(what);
  }
}
console.log(sizes, how, severity, lost, name, manifest, run.code, run.stdout, run.stderr, fault, elementBytes, role);
