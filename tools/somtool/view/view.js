// The map view: draws one layer of the map (U-matrix, a component plane,
// hits, labels or clusters) on a canvas, one pixel per node in an offscreen
// image scaled up without smoothing, so that even 500 x 500 nodes redraw at
// once (a hexagonal map: a hexagon per node in view); shows the details of the node under the pointer or selected; zooms
// and pans with the wheel, drag and the keyboard.
"use strict";

(function () {
  const som = JSON.parse(document.getElementById("som-data").textContent);
  const rows = som.rows, columns = som.columns, dimension = som.dimension;
  const nodes = rows * columns;
  // The cells in map units: squares of side 1, or pointy-top hexagons 1
  // wide at the grid's centres, odd rows half a cell to the right, rows
  // sqrt(3) / 2 apart.
  const hexagonal = som.hexagonal === true;
  const rowStep = hexagonal ? Math.sqrt(3) / 2 : 1;
  const hexagonRadius = 1 / Math.sqrt(3);
  const extentX = hexagonal && rows > 1 ? columns + 0.5 : columns;
  const extentY = hexagonal ? (rows - 1) * rowStep + 2 * hexagonRadius : rows;
  const centreX = (i, j) => j + (hexagonal && i % 2 === 1 ? 1 : 0.5);
  const centreY = (i) => (hexagonal ? i * rowStep + hexagonRadius : i + 0.5);
  const halfHeight = hexagonal ? hexagonRadius : 0.5;  // from a cell's centre to its top
  // The path of a hexagon around (x, y), `size` wide.
  function hexagonPath(path, x, y, size) {
    const half = size / 2, radius = size * hexagonRadius;
    path.moveTo(x, y - radius);
    path.lineTo(x + half, y - radius / 2);
    path.lineTo(x + half, y + radius / 2);
    path.lineTo(x, y + radius);
    path.lineTo(x - half, y + radius / 2);
    path.lineTo(x - half, y - radius / 2);
    path.closePath();
  }
  // Numbers that JSON cannot hold (NaN, infinities) come as strings.
  const number = (v) => (typeof v === "string" ? Number(v) : v);
  const weights = Float64Array.from(som.weights, number);
  const umatrix = Float64Array.from(som.umatrix, number);

  // The colour ramps of somtool plot: viridis for measures, blues for counts.
  const ramps = @COLOUR_RAMPS@;
  const notANumber = [128, 128, 128];
  function rampColour(ramp, t) {
    if (Number.isNaN(t)) return notANumber;
    const stops = ramps[ramp];
    t = Math.min(1, Math.max(0, t));
    const position = t * (stops.length - 1);
    const below = Math.min(Math.floor(position), stops.length - 2);
    const f = position - below;
    return [0, 1, 2].map((c) => Math.round(stops[below][c] * (1 - f) + stops[below + 1][c] * f));
  }
  // Categories (labels, clusters): twenty distinct colours, repeated beyond.
  const palette = [[31, 119, 180], [255, 127, 14], [44, 160, 44], [214, 39, 40], [148, 103, 189],
                   [140, 86, 75], [227, 119, 194], [127, 127, 127], [188, 189, 34], [23, 190, 207],
                   [174, 199, 232], [255, 187, 120], [152, 223, 138], [255, 152, 150], [197, 176, 213],
                   [196, 156, 148], [247, 182, 210], [199, 199, 199], [219, 219, 141], [158, 218, 229]];
  const noCategory = [238, 238, 238];
  const css = (c) => `rgb(${c[0]}, ${c[1]}, ${c[2]})`;

  function formatValue(v) {
    if (!Number.isFinite(v)) return String(v);
    return String(Number(v.toPrecision(6)));
  }

  // Each node's majority label (the first of equal counts), -1 without labels.
  const majority = new Int32Array(nodes).fill(-1);
  if (som.nodeLabels) {
    for (let n = 0; n < nodes; ++n) {
      const counts = som.nodeLabels[n];
      if (counts.length > 0) majority[n] = counts[0][0];
    }
  }

  // The layers that can be shown.
  function scalarLayer(name, key, values, ramp) {
    let low = Infinity, high = -Infinity;
    for (const v of values) {
      if (Number.isNaN(v)) continue;
      low = Math.min(low, v);
      high = Math.max(high, v);
    }
    return { name, key, kind: "scalar", values, ramp, low, high };
  }
  const layers = [scalarLayer("U-matrix", "u", umatrix, "viridis")];
  for (let k = 0; k < dimension; ++k) {
    const plane = new Float64Array(nodes);
    for (let n = 0; n < nodes; ++n) plane[n] = weights[n * dimension + k];
    layers.push(scalarLayer(som.names[k], "", plane, "viridis"));
  }
  // Components 0, 1 and 2 as red, green and blue, as somtool plot --kind rgb
  // shows them: values within 0..1 as they are, others stretched over each
  // component's range on the map.
  if (dimension >= 3) {
    const planes = layers.slice(1, 4);
    const unit = planes.every((plane) => plane.values.every((v) => v >= 0 && v <= 1));
    const channels = planes.map((plane) => (unit ? { low: 0, span: 1 } : { low: plane.low, span: plane.high - plane.low }));
    const colours = new Uint8ClampedArray(nodes * 3);
    for (let n = 0; n < nodes; ++n) {
      for (let c = 0; c < 3; ++c) {
        const level = channels[c].span > 0 ? (planes[c].values[n] - channels[c].low) / channels[c].span : 0.5;
        colours[n * 3 + c] = Math.round(255 * (Number.isNaN(level) ? 0.5 : Math.min(1, Math.max(0, level))));
      }
    }
    layers.push({ name: `rgb: ${som.names.slice(0, 3).join(", ")}`, key: "r", kind: "rgb", colours,
                  names: som.names.slice(0, 3) });
  }
  if (som.hits) layers.push(scalarLayer("hits", "h", Float64Array.from(som.hits), "blues"));
  if (som.nodeLabels) layers.push({ name: "labels", key: "l", kind: "category", values: majority, names: som.labels });
  if (som.clusters) {
    let count = 0;
    for (const c of som.clusters) count = Math.max(count, c + 1);
    const names = Array.from({ length: count }, (_, c) => `cluster ${c}`);
    layers.push({ name: "clusters", key: "c", kind: "category", values: Int32Array.from(som.clusters), names });
  }

  const canvas = document.getElementById("map");
  const context = canvas.getContext("2d");
  const layerChoice = document.getElementById("layer");
  const bordersChoice = document.getElementById("borders");
  const details = document.getElementById("details");
  const legend = document.getElementById("legend");

  document.getElementById("title").textContent = som.title;
  document.title = som.title;
  document.getElementById("summary").textContent =
    `${rows} rows × ${columns} columns, ${dimension} components` +
    (som.records !== null ? `, ${som.records} records` : "") +
    (som.clusters ? `, ${layers[layers.length - 1].names.length} clusters` : "");
  layers.forEach((layer, index) => {
    const option = document.createElement("option");
    option.value = String(index);
    option.textContent = layer.kind === "scalar" && index > 0 && index <= dimension ? `component: ${layer.name}` : layer.name;
    layerChoice.appendChild(option);
  });
  if (!som.clusters) document.getElementById("borders-choice").hidden = true;

  // The view: the canvas shows the map at `zoom` times the size at which the
  // whole map fits, with the map point (centreColumn, centreRow), in node
  // units, at its centre.
  const view = { layer: 0, zoom: 1, centreColumn: extentX / 2, centreRow: extentY / 2, selected: 0, hovered: -1 };
  const width = 640, height = 640;
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const fit = Math.min(width / extentX, height / extentY);
  const scale = () => fit * view.zoom;
  // Close enough for cells of 64 pixels, and at least 8 times the whole map.
  const maximumZoom = Math.max(8, 64 / fit);

  // The offscreen image of the current layer, one pixel per node.
  const image = document.createElement("canvas");
  image.width = columns;
  image.height = rows;
  const imageContext = image.getContext("2d");
  function colourOf(layer, n) {
    if (layer.kind === "scalar") {
      const v = layer.values[n];
      const span = layer.high - layer.low;
      return rampColour(layer.ramp, span > 0 ? (v - layer.low) / span : Number.isNaN(v) ? NaN : 0.5);
    }
    if (layer.kind === "rgb") return layer.colours.subarray(n * 3, n * 3 + 3);
    const c = layer.values[n];
    return c < 0 ? noCategory : palette[c % palette.length];
  }
  function paintImage() {
    const layer = layers[view.layer];
    const pixels = imageContext.createImageData(columns, rows);
    const data = pixels.data;
    for (let n = 0, p = 0; n < nodes; ++n, p += 4) {
      const c = colourOf(layer, n);
      data[p] = c[0];
      data[p + 1] = c[1];
      data[p + 2] = c[2];
      data[p + 3] = 255;
    }
    imageContext.putImageData(pixels, 0, 0);
    drawScale(layer);
  }

  // The borders between clusters, in node units, built once.
  let borders = null;
  if (som.clusters && hexagonal) {
    // The side between two neighbouring hexagons of different clusters:
    // the neighbours to the right and in the row below.
    borders = new Path2D();
    const cluster = som.clusters;
    const side = (i, j, k, l) => {
      const ax = centreX(i, j), ay = centreY(i), bx = centreX(k, l), by = centreY(k);
      const mx = (ax + bx) / 2, my = (ay + by) / 2;
      const ux = -(by - ay) * hexagonRadius / 2, uy = (bx - ax) * hexagonRadius / 2;
      borders.moveTo(mx - ux, my - uy);
      borders.lineTo(mx + ux, my + uy);
    };
    for (let i = 0; i < rows; ++i) {
      for (let j = 0; j < columns; ++j) {
        const n = i * columns + j;
        if (j + 1 < columns && cluster[n + 1] !== cluster[n]) side(i, j, i, j + 1);
        if (i + 1 >= rows) continue;
        // Below an even row: columns j - 1 and j; below an odd one: j and j + 1.
        for (const l of i % 2 === 1 ? [j, j + 1] : [j - 1, j])
          if (l >= 0 && l < columns && cluster[(i + 1) * columns + l] !== cluster[n]) side(i, j, i + 1, l);
      }
    }
  } else if (som.clusters) {
    borders = new Path2D();
    const cluster = som.clusters;
    for (let i = 0; i < rows; ++i) {
      for (let j = 0; j < columns; ++j) {
        const n = i * columns + j;
        if (j + 1 < columns && cluster[n + 1] !== cluster[n]) {
          borders.moveTo(j + 1, i);
          borders.lineTo(j + 1, i + 1);
        }
        if (i + 1 < rows && cluster[n + columns] !== cluster[n]) {
          borders.moveTo(j, i + 1);
          borders.lineTo(j + 1, i + 1);
        }
      }
    }
  }

  // Canvas point (CSS pixels) of a map point, and back.
  const toCanvasX = (column) => width / 2 + (column - view.centreColumn) * scale();
  const toCanvasY = (row) => height / 2 + (row - view.centreRow) * scale();
  function nodeAt(x, y) {
    if (hexagonal) {
      // The nearest centre, if the point lies within that hexagon's circle.
      const mx = (x - width / 2) / scale() + view.centreColumn, my = (y - height / 2) / scale() + view.centreRow;
      const guess = Math.round((my - hexagonRadius) / rowStep);
      let best = -1, nearest = Infinity;
      for (let i = Math.max(0, guess - 1); i <= Math.min(rows - 1, guess + 1); ++i) {
        const j = Math.round(mx - centreX(i, 0));
        for (let l = Math.max(0, j - 1); l <= Math.min(columns - 1, j + 1); ++l) {
          const d = Math.hypot(mx - centreX(i, l), my - centreY(i));
          if (d < nearest) {
            nearest = d;
            best = i * columns + l;
          }
        }
      }
      return nearest <= hexagonRadius ? best : -1;
    }
    const column = Math.floor((x - width / 2) / scale() + view.centreColumn);
    const row = Math.floor((y - height / 2) / scale() + view.centreRow);
    return row >= 0 && row < rows && column >= 0 && column < columns ? row * columns + column : -1;
  }
  // The rows and columns of the nodes that may show on the canvas.
  function nodesInView(s) {
    return {
      firstColumn: Math.max(0, Math.floor(view.centreColumn - width / 2 / s) - 1),
      lastColumn: Math.min(columns - 1, Math.ceil(view.centreColumn + width / 2 / s)),
      firstRow: Math.max(0, Math.floor((view.centreRow - height / 2 / s) / rowStep) - 1),
      lastRow: Math.min(rows - 1, Math.ceil((view.centreRow + height / 2 / s) / rowStep)),
    };
  }

  function draw() {
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.fillStyle = "#fff";
    context.fillRect(0, 0, width, height);
    context.imageSmoothingEnabled = false;
    const s = scale();
    const layer = layers[view.layer];
    if (hexagonal) {
      const shown = nodesInView(s);
      for (let i = shown.firstRow; i <= shown.lastRow; ++i) {
        for (let j = shown.firstColumn; j <= shown.lastColumn; ++j) {
          const c = colourOf(layer, i * columns + j);
          const cell = new Path2D();
          hexagonPath(cell, toCanvasX(centreX(i, j)), toCanvasY(centreY(i)), s);
          context.fillStyle = `rgb(${c[0]},${c[1]},${c[2]})`;
          context.fill(cell);
          if (s >= 6) {
            context.strokeStyle = "#bfbfbf";
            context.lineWidth = 1;
            context.stroke(cell);
          }
        }
      }
    } else {
      context.drawImage(image, toCanvasX(0), toCanvasY(0), columns * s, rows * s);
    }
    // Values in the cells, where they fit: hit counts and label names.
    if (s >= 28 && (layer.name === "hits" || layer.kind === "category")) {
      const { firstColumn, lastColumn, firstRow, lastRow } = nodesInView(s);
      context.font = `${Math.min(14, Math.floor(s * 0.3))}px "DejaVu Sans", sans-serif`;
      context.textAlign = "center";
      context.textBaseline = "middle";
      for (let i = firstRow; i <= lastRow; ++i) {
        for (let j = firstColumn; j <= lastColumn; ++j) {
          const n = i * columns + j;
          const text = layer.kind === "scalar" ? formatValue(layer.values[n])
                     : layer.values[n] >= 0 ? layer.names[layer.values[n]] : "";
          if (text === "") continue;
          const c = colourOf(layer, n);
          context.fillStyle = 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2] > 140 ? "#1a1a1a" : "#fff";
          context.fillText(text, toCanvasX(centreX(i, j)), toCanvasY(centreY(i)), s - 4);
        }
      }
    }
    if (borders && bordersChoice.checked) {
      context.save();
      // Half a pixel off the cell edges, so that at whole-pixel cell sizes
      // the white core fills the first pixel of the next cell and the black
      // line one pixel on either side, without smoothing.
      context.setTransform(ratio * s, 0, 0, ratio * s, ratio * toCanvasX(0) + 0.5, ratio * toCanvasY(0) + 0.5);
      context.lineCap = "square";
      context.strokeStyle = "#000";
      context.lineWidth = (s >= 12 ? 3 : 1) / s;
      context.stroke(borders);
      if (s >= 12) {
        context.strokeStyle = "#fff";
        context.lineWidth = 1 / s;
        context.stroke(borders);
      }
      context.restore();
    }
    // The selected node in a dark frame with a light one inside.
    const i = Math.floor(view.selected / columns), j = view.selected % columns;
    if (hexagonal) {
      const x = toCanvasX(centreX(i, j)), y = toCanvasY(centreY(i));
      const outer = new Path2D(), inner = new Path2D();
      hexagonPath(outer, x, y, s - 2);
      context.lineWidth = 2;
      context.strokeStyle = "#000";
      context.stroke(outer);
      if (s > 8) {
        hexagonPath(inner, x, y, s - 6);
        context.strokeStyle = "#fff";
        context.stroke(inner);
      }
      return;
    }
    const x = toCanvasX(j), y = toCanvasY(i);
    context.lineWidth = 2;
    context.strokeStyle = "#000";
    context.strokeRect(x + 1, y + 1, s - 2, s - 2);
    if (s > 8) {
      context.strokeStyle = "#fff";
      context.strokeRect(x + 3, y + 3, s - 6, s - 6);
    }
  }

  function drawScale(layer) {
    const bar = document.getElementById("scale");
    const barContext = bar.getContext("2d");
    const high = document.getElementById("scale-high"), low = document.getElementById("scale-low");
    legend.replaceChildren();
    if (layer.kind === "scalar") {
      bar.hidden = false;
      for (let y = 0; y < bar.height; ++y) {
        barContext.fillStyle = css(rampColour(layer.ramp, 1 - y / (bar.height - 1)));
        barContext.fillRect(0, y, bar.width, 1);
      }
      const any = layer.low <= layer.high;
      high.textContent = any ? formatValue(layer.high) : "no value";
      low.textContent = any ? formatValue(layer.low) : "";
      return;
    }
    bar.hidden = true;
    high.textContent = low.textContent = "";
    if (layer.kind === "rgb") {
      ["red", "green", "blue"].forEach((channel, c) => {
        const item = document.createElement("li");
        item.textContent = `${channel}: ${layer.names[c]}`;
        legend.appendChild(item);
      });
      return;
    }
    const shown = Math.min(layer.names.length, 60);
    for (let c = 0; c < shown; ++c) {
      const item = document.createElement("li");
      const swatch = document.createElement("span");
      swatch.className = "swatch";
      swatch.style.background = css(palette[c % palette.length]);
      item.append(swatch, document.createTextNode(layer.names[c]));
      legend.appendChild(item);
    }
    if (shown < layer.names.length) {
      const item = document.createElement("li");
      item.textContent = `and ${layer.names.length - shown} more`;
      legend.appendChild(item);
    }
  }

  function element(tag, text, className) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  }

  function showDetails(n) {
    const i = Math.floor(n / columns), j = n % columns;
    const parts = [element("h2", `Node (row ${i}, column ${j})`)];
    const facts = element("table");
    const fact = (name, value) => {
      const row = element("tr");
      row.append(element("th", name), element("td", value, "number"));
      facts.appendChild(row);
    };
    fact("U-matrix", formatValue(umatrix[n]));
    if (som.hits) fact("hits", String(som.hits[n]));
    if (som.clusters) fact("cluster", String(som.clusters[n]));
    parts.push(facts);
    parts.push(element("div", som.scaled ? "Weights (original units)" : "Weights"));
    const table = element("table");
    table.className = "weights";
    for (let k = 0; k < dimension; ++k) {
      const row = element("tr");
      row.append(element("th", som.names[k]), element("td", formatValue(weights[n * dimension + k]), "number"));
      table.appendChild(row);
    }
    parts.push(table);
    if (som.nodeLabels && som.nodeLabels[n].length > 0) {
      parts.push(element("div", "Labels"));
      const list = element("table");
      for (const [label, count] of som.nodeLabels[n]) {
        const row = element("tr");
        row.append(element("th", som.labels[label]), element("td", String(count), "number"));
        list.appendChild(row);
      }
      parts.push(list);
    }
    if (som.firstRecords) {
      const won = som.firstRecords[n];
      const total = som.hits[n];
      if (won.length === 0) {
        parts.push(element("div", "No record won", "hint"));
      } else {
        parts.push(element("div", total > won.length ? `The first ${won.length} of ${total} records won` : "Records won"));
        const list = element("ol");
        for (const text of won) list.appendChild(element("li", text));
        parts.push(list);
      }
    }
    details.replaceChildren(...parts);
  }

  // Keeps the map on the canvas: at the whole-map zoom it is centred, and
  // closer in its edges cannot move past the canvas's middle.
  function settle() {
    view.zoom = Math.min(maximumZoom, Math.max(1, view.zoom));
    if (view.zoom === 1) {
      view.centreColumn = extentX / 2;
      view.centreRow = extentY / 2;
    }
    view.centreColumn = Math.min(extentX, Math.max(0, view.centreColumn));
    view.centreRow = Math.min(extentY, Math.max(0, view.centreRow));
  }
  function zoomAt(factor, x, y) {
    const column = (x - width / 2) / scale() + view.centreColumn;
    const row = (y - height / 2) / scale() + view.centreRow;
    view.zoom *= factor;
    settle();
    view.centreColumn = column - (x - width / 2) / scale();
    view.centreRow = row - (y - height / 2) / scale();
    settle();
    draw();
  }
  // Zooming from the keyboard and the buttons keeps the selected node in view.
  function zoomOnSelection(factor) {
    const i = Math.floor(view.selected / columns), j = view.selected % columns;
    const x = Math.min(width, Math.max(0, toCanvasX(centreX(i, j)))), y = Math.min(height, Math.max(0, toCanvasY(centreY(i))));
    zoomAt(factor, x, y);
  }
  function keepSelectionInView() {
    const i = Math.floor(view.selected / columns), j = view.selected % columns;
    const s = scale();
    const left = centreX(i, j) - 0.5, top = centreY(i) - halfHeight;
    const right = left + 1, bottom = top + 2 * halfHeight;
    if (toCanvasX(left) < 0) view.centreColumn = left + width / 2 / s;
    if (toCanvasX(right) > width) view.centreColumn = right - width / 2 / s;
    if (toCanvasY(top) < 0) view.centreRow = top + height / 2 / s;
    if (toCanvasY(bottom) > height) view.centreRow = bottom - height / 2 / s;
    settle();
  }

  function chooseLayer(index) {
    view.layer = (index + layers.length) % layers.length;
    layerChoice.value = String(view.layer);
    paintImage();
    draw();
  }

  const pointer = { down: false, moved: false, x: 0, y: 0 };
  const canvasPoint = (event) => {
    const box = canvas.getBoundingClientRect();
    return [event.clientX - box.left - canvas.clientLeft, event.clientY - box.top - canvas.clientTop];
  };
  canvas.addEventListener("pointerdown", (event) => {
    [pointer.x, pointer.y] = canvasPoint(event);
    pointer.down = true;
    pointer.moved = false;
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener("pointermove", (event) => {
    const [x, y] = canvasPoint(event);
    if (pointer.down && (pointer.moved || Math.abs(x - pointer.x) + Math.abs(y - pointer.y) > 4)) {
      pointer.moved = true;
      view.centreColumn -= (x - pointer.x) / scale();
      view.centreRow -= (y - pointer.y) / scale();
      pointer.x = x;
      pointer.y = y;
      settle();
      draw();
      return;
    }
    const n = nodeAt(x, y);
    if (n !== view.hovered) {
      view.hovered = n;
      showDetails(n >= 0 ? n : view.selected);
    }
  });
  canvas.addEventListener("pointerup", (event) => {
    const [x, y] = canvasPoint(event);
    pointer.down = false;
    if (!pointer.moved) {
      const n = nodeAt(x, y);
      if (n >= 0) {
        view.selected = n;
        showDetails(n);
        draw();
      }
    }
    canvas.focus();
  });
  canvas.addEventListener("pointerleave", () => {
    view.hovered = -1;
    showDetails(view.selected);
  });
  canvas.addEventListener("wheel", (event) => {
    event.preventDefault();
    const [x, y] = canvasPoint(event);
    zoomAt(event.deltaY < 0 ? 1.25 : 0.8, x, y);
  }, { passive: false });

  canvas.addEventListener("keydown", (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const moves = { ArrowLeft: [0, -1], ArrowRight: [0, 1], ArrowUp: [-1, 0], ArrowDown: [1, 0] };
    let handled = true;
    if (event.key in moves) {
      const [di, dj] = moves[event.key];
      const step = event.shiftKey ? 10 : 1;
      const i = Math.min(rows - 1, Math.max(0, Math.floor(view.selected / columns) + di * step));
      const j = Math.min(columns - 1, Math.max(0, (view.selected % columns) + dj * step));
      view.selected = i * columns + j;
      keepSelectionInView();
      showDetails(view.selected);
      draw();
    } else if (event.key === "+" || event.key === "=") {
      zoomOnSelection(1.5);
    } else if (event.key === "-" || event.key === "_") {
      zoomOnSelection(1 / 1.5);
    } else if (event.key === "0") {
      view.zoom = 1;
      settle();
      draw();
    } else if (event.key === "[" || event.key === "]") {
      chooseLayer(view.layer + (event.key === "]" ? 1 : -1));
    } else if (event.key === "b" && borders) {
      bordersChoice.checked = !bordersChoice.checked;
      draw();
    } else {
      const index = layers.findIndex((layer) => layer.key !== "" && layer.key === event.key);
      if (index >= 0) chooseLayer(index);
      else handled = false;
    }
    if (handled) event.preventDefault();
  });
  layerChoice.addEventListener("change", () => chooseLayer(Number(layerChoice.value)));
  bordersChoice.addEventListener("change", draw);
  document.getElementById("zoom-in").addEventListener("click", () => zoomOnSelection(1.5));
  document.getElementById("zoom-out").addEventListener("click", () => zoomOnSelection(1 / 1.5));
  document.getElementById("zoom-reset").addEventListener("click", () => {
    view.zoom = 1;
    settle();
    draw();
  });

  chooseLayer(0);
  showDetails(view.selected);
  document.body.dataset.ready = "true";
})();
