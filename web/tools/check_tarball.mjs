// npm pack's tarball installs offline into a fresh folder and runs the
// README's first example there, on a bundled example image.
//   node check_tarball.mjs PACKAGE_DIR WORK_DIR EXAMPLE_IMAGE
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [packageDir, work, exampleImage] = process.argv.slice(2);
rmSync(work, { recursive: true, force: true });
const app = join(work, "app");
mkdirSync(app, { recursive: true });
const run = (command, args, cwd) => execFileSync(command, args, { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] });

const packed = JSON.parse(run("npm", ["pack", "--json", "--pack-destination", work], packageDir));
const tarball = join(work, packed[0].filename);
writeFileSync(join(app, "package.json"), JSON.stringify({ name: "fdipack-tarball-check", private: true, type: "module" }));
run("npm", ["install", "--offline", "--no-audit", "--no-fund", tarball], app);

const readme = readFileSync(join(packageDir, "README.md"), "utf8");
const example = readme.match(/```js\n([\s\S]*?)```/)[1];
writeFileSync(join(app, "example.mjs"), example);
copyFileSync(exampleImage, join(app, "radio.img"));
const output = run("node", ["example.mjs"], app);
process.stdout.write(output);
if (!/^v\d(le|be) 4 blocks of 65536\n\d+ bytes, \d+ findings\n$/.test(output)) {
  console.error("check_tarball: the README example printed something else");
  process.exit(1);
}
