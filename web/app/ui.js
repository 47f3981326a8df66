// The page: opens an image in the worker and shows what the tool shows;
// exports the unpacked folder as a zip and rebuilds an image from one.
// A classic script (a page opened from a file may load no module); the worker
// runs from a Blob URL made of FDIPACK_WORKER_SOURCE, which bundle.mjs puts first.
(function () {
  var $ = function (id) { return document.getElementById(id); };

  // --- the worker ---------------------------------------------------------------
  var worker = new Worker(URL.createObjectURL(new Blob([FDIPACK_WORKER_SOURCE], { type: "text/javascript" })));
  var pending = {};
  var nextId = 1;
  worker.onmessage = function (event) {
    var m = event.data;
    if (m.progress !== undefined) {
      showProgress(m.progress, m.stage);
      return;
    }
    var p = pending[m.id];
    delete pending[m.id];
    if (m.error) p.reject(m.error);
    else p.resolve(m.result);
  };
  function call(op, args, transfer) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending[id] = { resolve: resolve, reject: reject };
      worker.postMessage(Object.assign({}, args, { id: id, op: op }), transfer || []);
    });
  }

  // --- helpers ------------------------------------------------------------------
  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === "text") node.textContent = attrs[k];
      else if (k === "className") node.className = attrs[k];
      else node.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) { node.appendChild(typeof c === "string" ? document.createTextNode(c) : c); });
    return node;
  }
  function row(cells) {
    return el("tr", {}, cells.map(function (c) {
      if (c instanceof Node) return el("td", {}, [c]);
      if (typeof c === "object" && c !== null) return el("td", { className: c.className || "", text: String(c.text) });
      return el("td", { text: String(c) });
    }));
  }
  function fill(tableId, rows) {
    var body = $(tableId).tBodies[0];
    body.textContent = "";
    rows.forEach(function (r) { body.appendChild(r); });
  }
  function hex(n, digits) { return "0x" + n.toString(16).toUpperCase().padStart(digits || 8, "0"); }
  function size(n) {
    if (n >= 1048576 && n % 1048576 === 0) return n / 1048576 + " MiB";
    if (n >= 1024 && n % 1024 === 0) return n / 1024 + " KiB";
    return n + " B";
  }
  function num(text, className) { return { text: text, className: "num " + (className || "") }; }

  // The tool's messages name its flags; the page names its controls instead.
  var CONTROLS = [
    [/\bpack --accept-damage\b/g, "ticking “Accept damage”"],
    [/\bunpack --ignore-damage\b/g, "ticking “Unpack a damaged codeplug anyway”"],
    [/\bunpack --salvage\b/g, "ticking “Salvage what is left”"],
    [/--accept-damage\b/g, "“Accept damage”"], [/--ignore-damage\b/g, "“Unpack a damaged codeplug anyway”"],
    [/--salvage\b/g, "“Salvage what is left”"], [/--format\b/g, "“Format”"], [/--blocks\b/g, "“Block count”"],
    [/--block-size\b/g, "“Block size”"], [/--granularity\b/g, "“Granularity”"], [/--codeplug-size\b/g, "“Codeplug size”"],
    [/give them on the command line/g, "fill them in"], [/ \(see fdipack [a-z]+ --help\)/g, ""],
  ];
  function inPageTerms(text) {
    return CONTROLS.reduce(function (t, r) { return t.replace(r[0], r[1]); }, String(text));
  }
  function errorText(error) {
    return inPageTerms((error.errorId ? error.errorId + ": " : "") + error.message);
  }
  function notices(stderr) {
    return inPageTerms(String(stderr || "").split("\n").filter(Boolean).map(function (l) {
      return l.replace(/^fdipack: /, "");
    }).join("\n"));
  }

  function showProgress(fraction, stage) {
    var bar = $("progress");
    bar.hidden = fraction >= 1;
    bar.value = fraction;
    $("status").textContent = fraction >= 1 ? "" : stage + "…";
  }

  function download(name, bytes) {
    var url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    var a = el("a", { href: url, download: name });
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 10000);
  }

  // --- zip: stored entries out; stored and deflated entries in ------------------
  var CRC_TABLE = (function () {
    var t = new Uint32Array(256);
    for (var n = 0; n < 256; n++) {
      var c = n;
      for (var k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c >>> 0;
    }
    return t;
  })();
  function crc32(bytes) {
    var c = 0xffffffff;
    for (var i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  function makeZip(entries) { // [{name, data}]
    var encoder = new TextEncoder();
    var parts = [];
    var central = [];
    var offset = 0;
    entries.forEach(function (e) {
      var name = encoder.encode(e.name);
      var crc = crc32(e.data);
      var local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, 20, true);
      local.setUint16(6, 0x0800, true); // names in UTF-8
      local.setUint16(8, 0, true); // stored
      local.setUint16(12, 0x21, true); // 1980-01-01, so that the same image gives the same zip
      local.setUint32(14, crc, true);
      local.setUint32(18, e.data.length, true);
      local.setUint32(22, e.data.length, true);
      local.setUint16(26, name.length, true);
      var dir = new DataView(new ArrayBuffer(46));
      dir.setUint32(0, 0x02014b50, true);
      dir.setUint16(4, 20, true);
      dir.setUint16(6, 20, true);
      dir.setUint16(8, 0x0800, true);
      dir.setUint16(14, 0x21, true);
      dir.setUint32(16, crc, true);
      dir.setUint32(20, e.data.length, true);
      dir.setUint32(24, e.data.length, true);
      dir.setUint16(28, name.length, true);
      dir.setUint32(42, offset, true);
      parts.push(new Uint8Array(local.buffer), name, e.data);
      central.push(new Uint8Array(dir.buffer), name);
      offset += 30 + name.length + e.data.length;
    });
    var centralSize = central.reduce(function (n, p) { return n + p.length; }, 0);
    var end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, centralSize, true);
    end.setUint32(16, offset, true);
    return new Blob(parts.concat(central, [new Uint8Array(end.buffer)]));
  }

  var ZIP_LIMIT = { entries: 100000, bytes: 2147483647 };
  function zipError(message) { return { errorId: "", message: "the zip " + message }; }

  // {path: bytes} of a zip's files; refuses what it cannot read, saying why.
  function readZip(bytes) {
    var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    var eocd = -1;
    for (var i = bytes.length - 22; i >= 0 && i >= bytes.length - 22 - 65535; i--) {
      if (view.getUint32(i, true) === 0x06054b50) { eocd = i; break; }
    }
    if (eocd < 0) return Promise.reject(zipError("has no end of central directory record: not a zip file"));
    var count = view.getUint16(eocd + 10, true);
    var at = view.getUint32(eocd + 16, true);
    if (count > ZIP_LIMIT.entries) return Promise.reject(zipError("lists " + count + " entries, more than " + ZIP_LIMIT.entries));
    var decoder = new TextDecoder();
    var reads = [];
    var total = 0;
    for (var n = 0; n < count; n++) {
      if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50)
        return Promise.reject(zipError("central directory entry " + (n + 1) + " at offset " + at + " is not one"));
      var method = view.getUint16(at + 10, true);
      var flags = view.getUint16(at + 8, true);
      var packed = view.getUint32(at + 20, true);
      var unpacked = view.getUint32(at + 24, true);
      var nameLength = view.getUint16(at + 28, true);
      var extra = view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
      var local = view.getUint32(at + 42, true);
      if (at + 46 + nameLength > bytes.length) return Promise.reject(zipError("entry " + (n + 1) + "'s name runs past its end"));
      var name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
      at += 46 + nameLength + extra;
      if (name.endsWith("/")) continue;
      if (flags & 1) return Promise.reject(zipError("entry " + name + " is encrypted"));
      if (local + 30 > bytes.length || view.getUint32(local, true) !== 0x04034b50)
        return Promise.reject(zipError("entry " + name + " has no local header at offset " + local));
      var start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
      if (start + packed > bytes.length) return Promise.reject(zipError("entry " + name + " runs past the end of the file"));
      total += unpacked;
      if (total > ZIP_LIMIT.bytes) return Promise.reject(zipError("unpacks to more than 2 GiB"));
      var data = bytes.subarray(start, start + packed);
      if (method === 0) reads.push(Promise.resolve([name, data.slice()]));
      else if (method === 8) reads.push(inflate(name, data, unpacked));
      else return Promise.reject(zipError("entry " + name + " uses compression method " + method + "; only stored (0) and deflated (8) are read"));
    }
    return Promise.all(reads).then(function (list) {
      var files = {};
      list.forEach(function (e) { files[e[0]] = e[1]; });
      return files;
    });
  }

  // Stops as soon as the entry inflates past the size it lists: a small entry
  // may claim to be and inflate to gigabytes.
  function inflate(name, data, expected) {
    var reader = new Blob([data]).stream().pipeThrough(new DecompressionStream("deflate-raw")).getReader();
    var out = new Uint8Array(expected);
    var length = 0;
    function next() {
      return reader.read().then(function (chunk) {
        if (chunk.done) {
          if (length !== expected)
            throw zipError("entry " + name + " inflates to " + length + " bytes, not the " + expected + " it lists");
          return [name, out];
        }
        if (length + chunk.value.length > expected) {
          reader.cancel();
          throw zipError("entry " + name + " inflates to more than the " + expected + " bytes it lists");
        }
        out.set(chunk.value, length);
        length += chunk.value.length;
        return next();
      }, function () { throw zipError("entry " + name + " does not inflate"); });
    }
    return next();
  }

  // The files of an unpacked folder, relative to the folder holding codeplug.json.
  function folderFiles(files) {
    var manifests = Object.keys(files).filter(function (p) { return p === "codeplug.json" || p.endsWith("/codeplug.json"); });
    if (manifests.length === 0) throw { errorId: "", message: "no codeplug.json in what was given: choose the folder unpack wrote, or its zip" };
    manifests.sort(function (a, b) { return a.length - b.length; });
    var prefix = manifests[0].slice(0, -"codeplug.json".length);
    var result = {};
    Object.keys(files).forEach(function (p) {
      if (p.startsWith(prefix) && p.slice(prefix.length).indexOf("/") < 0) result[p.slice(prefix.length)] = files[p];
    });
    return result;
  }

  // --- opening an image ---------------------------------------------------------
  var shown = null;

  function openFile(file) {
    $("open-error").textContent = "";
    showProgress(0, "reading " + file.name);
    file.arrayBuffer().then(function (buffer) {
      return call("open", { name: file.name, bytes: buffer, format: $("open-format").value }, [buffer]);
    }).then(function (result) {
      shown = result;
      showImage(result);
      showProgress(1, "");
      $("status").textContent = "Opened " + result.name + " (" + result.info.format.name + ").";
    }, function (error) {
      showProgress(1, "");
      $("image-view").hidden = true;
      $("open-error").textContent = errorText(error);
    });
  }

  function damagedBlocks(result) {
    var blockSize = result.info.geometry.block_size;
    var damaged = {};
    result.verify.findings.forEach(function (f) {
      if (f.severity === "error") damaged[Math.floor(f.offset / blockSize)] = true;
    });
    return damaged;
  }

  function showImage(r) {
    var g = r.info.geometry;
    var geometry = $("geometry");
    geometry.textContent = "";
    [["file", r.name], ["format", r.info.format.name + " (version " + r.info.format.version + ", " + r.info.format.byte_order + "-endian)"],
     ["block size", g.block_size + " bytes (" + size(g.block_size) + ")"], ["block count", String(g.block_count)],
     ["granularity", String(g.granularity)], ["image size", g.image_size + " bytes"], ["detection", r.info.detection.how]]
      .forEach(function (pair) {
        geometry.appendChild(el("dt", { text: pair[0] }));
        geometry.appendChild(el("dd", { text: pair[1] }));
      });
    fill("candidates", (r.info.detection.candidates || []).map(function (c) {
      return row([c.format.name, c.opens ? "yes" : "no", num(c.unit_headers), num(c.implausible_unit_headers)]);
    }));

    var damaged = damagedBlocks(r);
    showMap(r, damaged);
    fill("block-table", r.info.blocks.map(function (b) {
      return row([num(b.index), num(b.logical_block === null ? "" : b.logical_block), b.state,
                  num(b.free_percent.toFixed(1) + " %"), damaged[b.index] ? { text: "damaged", className: "sev-error" } : ""]);
    }));

    $("codeplug-error").textContent = r.codeplugError ? "The codeplug cannot be read out: " + errorText(r.codeplugError) : "";
    fill("codeplug", r.blocks.map(function (b) {
      var view = el("button", { type: "button", className: "small", text: "hex", "aria-label": "hex view of block " + b.name });
      view.onclick = function () { showHex("block", { index: b.index }, "Block " + b.name, "codeplug-error"); };
      var save = el("button", { type: "button", className: "small", text: "download", "aria-label": "download block " + b.name });
      save.onclick = function () { call("block", { index: b.index }).then(function (x) { download(blockFileName(x.name), x.data); }); };
      var cell = el("span", {}, [view, " ", save]);
      return row([num(b.index + 1), b.name, num(b.size), cell]);
    }));
    $("hex-view").hidden = true;
    showElements(r.elements);

    var v = r.verify;
    $("verify-summary").textContent = v.errors + " error" + (v.errors === 1 ? "" : "s") + ", " + v.warnings + " warning" +
      (v.warnings === 1 ? "" : "s") + ", " + v.notices + " notice" + (v.notices === 1 ? "" : "s") + ": " + (v.passed ? "passed" : "FAILED");
    $("verify-summary").className = v.passed ? "ok" : "error";
    fill("findings", v.findings.map(function (f) {
      return row([{ text: f.severity, className: "sev-" + f.severity }, num(hex(f.offset)), f.check, f.message]);
    }));
    showSalvage(v.salvage);
    $("export-notice").textContent = "";
    $("export-error").textContent = "";
    $("image-view").hidden = false;
  }

  function blockFileName(name) {
    return (/^[A-Za-z0-9]{2}$/.test(name) ? name : "id-" + name) + ".bin";
  }

  function showMap(r, damaged) {
    var figure = $("map-figure");
    figure.textContent = "";
    if (!r.svg) return;
    var doc = new DOMParser().parseFromString(r.svg, "image/svg+xml");
    var svg = document.importNode(doc.documentElement, true);
    svg.setAttribute("role", "group");
    svg.setAttribute("aria-label", "block map of " + r.name);
    // Each block's column (the tallest rect centred on its "block N" label) gets
    // a focusable overlay with its details.
    var tallest = {};
    Array.prototype.forEach.call(svg.querySelectorAll("rect"), function (rect) {
      var centre = (Number(rect.getAttribute("x")) + Number(rect.getAttribute("width")) / 2).toFixed(2);
      if (!tallest[centre] || Number(rect.getAttribute("height")) > Number(tallest[centre].getAttribute("height")))
        tallest[centre] = rect;
    });
    var columns = {};
    Array.prototype.forEach.call(svg.querySelectorAll("text"), function (label) {
      var m = /^block (\d+)$/.exec(label.textContent);
      if (m) columns[m[1]] = tallest[Number(label.getAttribute("x")).toFixed(2)];
    });
    var ns = "http://www.w3.org/2000/svg";
    r.info.blocks.forEach(function (b) {
      var outline = columns[b.index];
      if (!outline) return;
      var text = "block " + b.index + (b.logical_block === null ? "" : ", logical block " + b.logical_block) + ": " + b.state +
        ", " + b.free_percent.toFixed(1) + " % free" + (damaged[b.index] ? ", damaged (see Verify)" : "");
      var overlay = document.createElementNS(ns, "rect");
      ["x", "y", "width", "height"].forEach(function (a) { overlay.setAttribute(a, outline.getAttribute(a)); });
      overlay.setAttribute("fill", "transparent");
      overlay.setAttribute("stroke", damaged[b.index] ? "#c0392b" : "none");
      overlay.setAttribute("stroke-width", damaged[b.index] ? "4" : "0");
      overlay.setAttribute("tabindex", "0");
      overlay.setAttribute("role", "img");
      overlay.setAttribute("aria-label", text);
      overlay.setAttribute("class", "map-block");
      var title = document.createElementNS(ns, "title");
      title.textContent = text;
      overlay.appendChild(title);
      var show = function () { $("map-detail").textContent = text; };
      overlay.addEventListener("mouseenter", show);
      overlay.addEventListener("focus", show);
      svg.appendChild(overlay);
    });
    figure.appendChild(svg);
    $("map-detail").textContent = "Hover over a block, or Tab to it, for its details.";
  }

  // A hex view of bytes the worker sends for `request`, under `title`.
  function showHex(op, request, title, errorBox) {
    call(op, request).then(function (x) {
      var perLine = $("hex-view").parentNode.clientWidth < 620 ? 8 : 16;
      var lines = [];
      for (var at = 0; at < x.data.length; at += perLine) {
        var chunk = x.data.subarray(at, at + perLine);
        var hexes = Array.prototype.map.call(chunk, function (v) { return v.toString(16).padStart(2, "0"); }).join(" ");
        var ascii = Array.prototype.map.call(chunk, function (v) { return v >= 32 && v < 127 ? String.fromCharCode(v) : "."; }).join("");
        lines.push(at.toString(16).padStart(8, "0") + "  " + hexes.padEnd(perLine * 3 - 1) + "  " + ascii);
      }
      $("hex-title").textContent = title + ": " + x.data.length + " bytes";
      $("hex").textContent = lines.join("\n");
      $("hex-view").hidden = false;
      $("hex-view").querySelector(".hex-box").focus();
    }, function (error) { $(errorBox).textContent = errorText(error); });
  }

  function showElements(elements) {
    fill("elements", elements.map(function (e) {
      var id = "0x" + e.id.toString(16).toUpperCase().padStart(4, "0");
      var units = e.units.map(function (u) { return u.role + " (" + u.flashBlock + ")"; }).join(", ");
      var cell = "";
      if (e.fault === null) {
        cell = el("button", { type: "button", className: "small", text: "hex", "aria-label": "hex view of element " + e.type + "/" + id });
        cell.onclick = function () {
          showHex("element", { type: e.type, elementId: e.id }, "Element " + e.type + "/" + id + " (" + e.form + ")", "codeplug-error");
        };
      }
      return row([num(e.type), id, e.form, num(e.size), units, e.fault === null ? "" : { text: e.fault, className: "sev-error" }, cell]);
    }));
  }

  function showSalvage(salvage) {
    $("salvage-section").hidden = !salvage;
    if (!salvage) return;
    var c = salvage.counts;
    $("salvage-summary").textContent = "salvage would recover: " + c.intact + " intact, " + c.partial + " partial, " + c.lost + " lost";
    var rows = [];
    salvage.blocks.forEach(function (b) {
      var lost = b.lost.reduce(function (n, l) { return n + (l[1] - l[0]); }, 0);
      var why = function (l) { return "bytes " + l[0] + " to " + l[1] + ": " + l[2]; };
      var status = b.status + (b.found_without_map ? " (without the map)" : "");
      rows.push(row([b.id, { text: status, className: b.status === "intact" ? "" : "sev-error" }, num(b.size),
                     num(lost === 0 && b.lost.length === 0 ? "" : lost), b.lost.length ? why(b.lost[0]) : ""]));
      for (var i = 1; i < b.lost.length; i++) rows.push(row(["", "", num(""), num(""), why(b.lost[i])]));
    });
    fill("salvage", rows);
    var list = $("salvage-problems");
    list.textContent = "";
    salvage.problems.forEach(function (p) { list.appendChild(el("li", { text: p })); });
  }

  function exportZip() {
    $("export-error").textContent = "";
    $("export-notice").textContent = "";
    call("unpack", { salvage: $("export-salvage").checked, ignoreDamage: $("export-ignore-damage").checked }).then(function (r) {
      var names = Object.keys(r.files).sort();
      download(r.folder + ".zip", makeZip(names.map(function (n) { return { name: r.folder + "/" + n, data: r.files[n] }; })));
      $("export-notice").textContent = notices(r.notices);
    }, function (error) { $("export-error").textContent = errorText(error); });
  }

  // --- rebuilding -----------------------------------------------------------------
  var source = null; // {label, files}

  function takeSource(label, files) {
    $("pack-error").textContent = "";
    $("pack-notice").textContent = "";
    try {
      source = { label: label, files: folderFiles(files) };
      $("pack-source").textContent = label + ": " + Object.keys(source.files).length + " files, ready to build.";
      $("pack-build").disabled = false;
    } catch (error) {
      source = null;
      $("pack-build").disabled = true;
      $("pack-source").textContent = "";
      $("pack-error").textContent = errorText(error);
    }
  }

  function takeZip(file) {
    file.arrayBuffer().then(function (buffer) { return readZip(new Uint8Array(buffer)); })
      .then(function (files) { takeSource(file.name, files); },
            function (error) { source = null; $("pack-build").disabled = true; $("pack-error").textContent = file.name + ": " + errorText(error); });
  }

  function takeFolder(fileList) {
    var files = Array.prototype.slice.call(fileList);
    $("pack-error").textContent = "";
    Promise.all(files.map(function (f) {
      return f.arrayBuffer().then(function (b) { return [f.webkitRelativePath || f.name, new Uint8Array(b)]; });
    })).then(function (list) {
      var map = {};
      list.forEach(function (e) { map[e[0]] = e[1]; });
      takeSource(files.length ? (files[0].webkitRelativePath || files[0].name).split("/")[0] : "the folder", map);
    });
  }

  function build() {
    if (!source) return;
    $("pack-error").textContent = "";
    $("pack-notice").textContent = "";
    var options = {
      format: $("pack-format").value, blocks: $("pack-blocks").value.trim(), blockSize: $("pack-block-size").value.trim(),
      granularity: $("pack-granularity").value.trim(), codeplugSize: $("pack-codeplug-size").value.trim(),
      acceptDamage: $("pack-accept-damage").checked,
    };
    var name = source.label.replace(/\.zip$/i, "") + ".img";
    var files = Object.assign({}, source.files);
    call("pack", { label: source.label.replace(/\.zip$/i, ""), files: files, options: options }).then(function (r) {
      download(name, r.bytes);
      $("pack-notice").textContent = notices(r.notices);
      $("pack-source").textContent = "Built " + name + " (" + r.bytes.length + " bytes).";
      showProgress(1, "");
    }, function (error) {
      showProgress(1, "");
      $("pack-error").textContent = errorText(error);
    });
  }

  // --- wiring ---------------------------------------------------------------------
  function dropZone(zone, take) {
    zone.addEventListener("dragover", function (e) { e.preventDefault(); zone.classList.add("over"); });
    zone.addEventListener("dragleave", function () { zone.classList.remove("over"); });
    zone.addEventListener("drop", function (e) {
      e.preventDefault();
      zone.classList.remove("over");
      if (e.dataTransfer.files.length) take(e.dataTransfer.files[0]);
    });
  }
  dropZone($("image-drop"), openFile);
  dropZone($("zip-drop"), takeZip);
  // Each input forgets its choice once taken, so that choosing the same file again reads it again.
  function onChoice(input, take) {
    input.addEventListener("change", function () {
      if (input.files.length) take(input.files);
      input.value = "";
    });
  }
  onChoice($("image-file"), function (files) { openFile(files[0]); });
  onChoice($("zip-file"), function (files) { takeZip(files[0]); });
  onChoice($("folder-input"), takeFolder);
  $("export-zip").addEventListener("click", exportZip);
  $("pack-build").addEventListener("click", build);
  $("export-salvage").addEventListener("change", function () { if (this.checked) $("export-ignore-damage").checked = false; });
  $("export-ignore-damage").addEventListener("change", function () { if (this.checked) $("export-salvage").checked = false; });
})();
