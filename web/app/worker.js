// The page's worker: the library and the tool run here, off the main thread.
// Bundled after the module and the package (web/tools/bundle.mjs), whose
// load() it uses. Requests {id, op, ...}; replies {id, result} or {id, error},
// and {progress, stage} while an image is read.

var current = null; // { name, bytes }

function toolName(name) {
  // The tool sees the file under its own name, kept to one path part that
  // its options cannot take for one of their own.
  var part = String(name).replace(/[\\/]/g, "_") || "image.img";
  return part.charAt(0) === "-" ? "_" + part : part;
}

function progress(fraction, stage) {
  self.postMessage({ progress: fraction, stage: stage });
}

function runJson(fdi, args, files) {
  var run = fdi.runTool(args, { files: files });
  var doc = null;
  try {
    doc = run.stdout ? JSON.parse(run.stdout) : null;
  } catch (e) {
    doc = null;
  }
  return { code: run.code, doc: doc, stderr: run.stderr };
}

function failure(run) {
  var message = run.stderr.trim().split("\n").filter(function (line) { return /error: /.test(line); }).pop() || run.stderr.trim();
  var match = /^fdipack: error: (?:(RD\d+_[A-Za-z_]+): )?([\s\S]*)$/.exec(message);
  return { errorId: match && match[1] ? match[1] : "", message: match ? match[2] : message, code: run.code };
}

var ops = {
  open: function (fdi, request) {
    var name = toolName(request.name);
    var bytes = new Uint8Array(request.bytes);
    var files = {};
    files[name] = bytes;
    var formatArgs = request.format ? ["--format", request.format] : [];
    progress(0.1, "detecting the format");
    var info = runJson(fdi, ["info", "--json"].concat(formatArgs, [name]), files);
    if (!info.doc) throw failure(info);
    progress(0.35, "drawing the block map");
    var svg = fdi.runTool(["map", "--svg", "-"].concat(formatArgs, [name]), { files: files });
    progress(0.55, "verifying");
    var verify = runJson(fdi, ["verify", "--json"].concat(formatArgs, [name]), files);
    if (!verify.doc) throw failure(verify);
    progress(0.8, "reading the codeplug out");
    var image = fdi.open(bytes, { format: request.format || undefined, label: name });
    var blocks = [];
    var codeplugError = null;
    try {
      blocks = image.codeplug();
    } catch (e) {
      codeplugError = { errorId: e.errorId, message: e.message };
    }
    progress(0.9, "listing the elements");
    var elements = image.elements();
    image.close();
    current = { name: name, bytes: bytes, format: request.format || "", blocks: blocks };
    progress(1, "done");
    return {
      name: name,
      info: info.doc,
      svg: svg.code === 0 ? svg.stdout : "",
      verify: verify.doc,
      blocks: blocks.map(function (b, i) { return { index: i, id: b.id, name: b.name, size: b.data.length }; }),
      codeplugError: codeplugError,
      elements: elements,
    };
  },

  element: function (fdi, request) {
    if (!current) throw { errorId: "", message: "open an image first" };
    var image = fdi.open(current.bytes, { format: current.format || undefined, label: current.name });
    try {
      return { data: image.readElement(request.type, request.elementId) };
    } finally {
      image.close();
    }
  },

  block: function (fdi, request) {
    var block = current && current.blocks[request.index];
    if (!block) throw { errorId: "", message: "no block " + request.index + " in the image shown" };
    return { name: block.name, data: block.data.slice() };
  },

  // The unpacked folder, as unpack writes it: {files: {name: bytes}} or the refusal.
  unpack: function (fdi, request) {
    if (!current) throw { errorId: "", message: "open an image first" };
    var files = {};
    files[current.name] = current.bytes;
    var folder = current.name.replace(/\.[^.]*$/, "") || "codeplug";
    if (folder === current.name) folder += "-unpacked";
    var args = ["unpack", current.name, "-o", folder];
    if (current.format) args.push("--format", current.format);
    if (request.salvage) args.push("--salvage");
    else if (request.ignoreDamage) args.push("--ignore-damage");
    var run = fdi.runTool(args, { files: files, collect: folder });
    if (Object.keys(run.files).length === 0) throw failure(run);
    return { folder: folder, files: run.files, notices: run.stderr, code: run.code };
  },

  // The image pack builds from a folder's files ({path: bytes}, codeplug.json among them).
  pack: function (fdi, request) {
    // The folder under the name it was given, so that pack's messages name it.
    var folder = toolName(request.label || "folder");
    if (folder === "packed.img") folder = "folder";
    var files = {};
    Object.keys(request.files).forEach(function (path) { files[folder + "/" + path] = request.files[path]; });
    var args = ["pack", folder, "-o", "packed.img"];
    var o = request.options || {};
    if (o.format) args.push("--format", o.format);
    if (o.blocks) args.push("--blocks", String(o.blocks));
    if (o.blockSize) args.push("--block-size", String(o.blockSize));
    if (o.granularity) args.push("--granularity", String(o.granularity));
    if (o.codeplugSize) args.push("--codeplug-size", String(o.codeplugSize));
    if (o.acceptDamage) args.push("--accept-damage");
    progress(0.2, "packing");
    var run = fdi.runTool(args, { files: files, collect: "packed.img" });
    progress(1, "done");
    if (run.code !== 0 || !run.files["packed.img"]) throw failure(run);
    return { bytes: run.files["packed.img"], notices: run.stderr, report: run.stdout };
  },
};

self.onmessage = function (event) {
  var request = event.data;
  load().then(function (fdi) {
    var result = ops[request.op](fdi, request);
    var transfer = [];
    if (result && result.bytes instanceof Uint8Array) transfer.push(result.bytes.buffer);
    if (result && result.data instanceof Uint8Array) transfer.push(result.data.buffer);
    self.postMessage({ id: request.id, result: result }, transfer);
  }).catch(function (error) {
    self.postMessage({ id: request.id, error: { errorId: error.errorId || "", message: error.message || String(error) } });
  });
};
