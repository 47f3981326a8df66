// The bundled examples (FDIPACK_EXAMPLES, else the source tree's) and a
// damaged image made from one of them.
import { readFileSync } from "node:fs";
import { join } from "node:path";

export const examples = process.env.FDIPACK_EXAMPLES ?? new URL("../../../examples", import.meta.url).pathname;
export const FORMATS = ["v2le", "v2be", "v5le", "v5be"];

export const exampleImage = (format) => new Uint8Array(readFileSync(join(examples, `radio-${format}.img`)));
export const exampleFile = (name) => new Uint8Array(readFileSync(join(examples, "codeplug", name)));
export const exampleManifest = () => JSON.parse(readFileSync(join(examples, "codeplug", "codeplug.json"), "utf8"));

// The image with one byte of block `name`'s data flipped where the image stores it.
export function damaged(format, name) {
  const image = exampleImage(format);
  const data = exampleFile(`${name}.bin`);
  const at = Buffer.from(image).indexOf(Buffer.from(data.subarray(0, 64)));
  if (at < 0) throw new Error(`${name}.bin is not stored whole in radio-${format}.img`);
  image[at + 10] ^= 0xff;
  return { image, offset: at + 10 };
}
