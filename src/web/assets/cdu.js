// The web CDU: speaks the tablet protocol to the server it was loaded from.
// No framework and no outside files; everything the server sends is written
// into the page as text, never as markup.
(function () {
  "use strict";

  const ROWS = 14;
  const COLS = 24;

  // ---------------------------------------------------------------- families
  // Each keypad sends exactly the key names of its family's key table.

  const LSK_LEFT = ["LSK1L", "LSK2L", "LSK3L", "LSK4L", "LSK5L", "LSK6L"];
  const LSK_RIGHT = ["LSK1R", "LSK2R", "LSK3R", "LSK4R", "LSK5R", "LSK6R"];
  const LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXY".split("");
  const BOEING_LETTERS = LETTERS.concat(["Z", "SP", "DEL", "/", "CLR"]);
  const BOEING_NUMBERS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "0", "+/-"];
  const BOEING_LAMPS_LEFT = ["CALL", "DSPY", "FAIL"];
  const BOEING_LAMPS_RIGHT = ["MSG", "OFST"];

  const FAMILIES = {
    "777": {
      kind: "boeing",
      func: [
        ["INIT", "RTE", "DEP ARR", "ALTN", "CRZ", null],
        ["FIX", "LEGS", "HOLD", "FMC", "PROG", "EXEC"],
        ["MENU", "NAV", "PREV PAGE", "NEXT PAGE", null, null],
      ],
      letters: BOEING_LETTERS,
      numbers: BOEING_NUMBERS,
      lampsLeft: ["DSPY", "FAIL"],
      lampsRight: BOEING_LAMPS_RIGHT,
      sides: true,
    },
    "737": {
      kind: "boeing",
      func: [
        ["INIT", "RTE", "CLB", "CRZ", "DES", null],
        ["MENU", "LEGS", "DEP ARR", "HOLD", "PROG", "EXEC"],
        ["N1LIMIT", "FIX", "PREV PAGE", "NEXT PAGE", null, null],
      ],
      letters: BOEING_LETTERS,
      numbers: BOEING_NUMBERS,
      lampsLeft: ["CALL", "FAIL"],
      lampsRight: BOEING_LAMPS_RIGHT,
      sides: true,
    },
    IFLY737MAX: {
      kind: "boeing",
      func: [
        ["INIT REF", "RTE", "DEP ARR", "ATC", "VNAV", null],
        ["FIX", "LEGS", "HOLD", "FMC COMM", "PROG", "EXEC"],
        ["MENU", "N1 LIMIT", "PREV PAGE", "NEXT PAGE", null, null],
      ],
      letters: BOEING_LETTERS,
      numbers: BOEING_NUMBERS,
      lampsLeft: ["CALL", "FAIL"],
      lampsRight: BOEING_LAMPS_RIGHT,
      sides: false,
    },
  };
  const AIRBUS = {
    kind: "airbus",
    func: [
      ["DIR", "PROG", "PERF", "INIT", "DATA", null],
      ["FPLN", "RADNAV", "FUELPRED", "SECFPLN", "ATCCOMM", "MCDU_MENU"],
      ["AIRPORT", null, "SLEW_LEFT", "SLEW_UP", "SLEW_RIGHT", "SLEW_DOWN"],
    ],
    letters: LETTERS.concat(["Z", "DIV", "SP", "OVFY", "CLR"]),
    numbers: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "DOT", "0", "PLUSMINUS"],
    lampsLeft: ["fail", "fm1", "ind", "rdy"],
    lampsRight: ["mcdu_menu", "fm", "fm2"],
    sides: false,
  };
  FAMILIES.A320 = AIRBUS;
  FAMILIES.FENIXA320 = AIRBUS;
  // The six lights of led_update; the ones a family lacks are never shown.
  const BOEING_LAMP_NAMES = ["EXEC", "MSG", "OFST", "FAIL", "DSPY", "CALL"];

  // What a button shows when its key name alone would read badly.
  const LABELS = {
    "DEP ARR": "DEP\nARR", "PREV PAGE": "PREV\nPAGE", "NEXT PAGE": "NEXT\nPAGE",
    "INIT REF": "INIT\nREF", "FMC COMM": "FMC\nCOMM", "N1 LIMIT": "N1\nLIMIT", N1LIMIT: "N1\nLIMIT",
    RADNAV: "RAD\nNAV", FUELPRED: "FUEL\nPRED", SECFPLN: "SEC\nF-PLN", ATCCOMM: "ATC\nCOMM",
    MCDU_MENU: "MCDU\nMENU", FPLN: "F-PLN", SLEW_LEFT: "\u2190", SLEW_RIGHT: "\u2192",
    SLEW_UP: "\u2191", SLEW_DOWN: "\u2193", DIV: "/", DOT: ".", PLUSMINUS: "+/-", OVFY: "OVFY",
  };
  const LAMP_LABELS = { mcdu_menu: "MCDU\nMENU", fm1: "FM1", fm2: "FM2", fm: "FM", ind: "IND", rdy: "RDY", fail: "FAIL" };

  // ---------------------------------------------------------------- state

  const versionMeta = document.querySelector('meta[name="kvx-version"]');
  const VERSION = versionMeta && /^\d+\.\d+\.\d+$/.test(versionMeta.content) ? versionMeta.content : "0.0.0";

  const params = new URLSearchParams(location.search);
  function stored(name) {
    try { return localStorage.getItem("kvx." + name); } catch (e) { return null; }
  }
  function store(name, value) {
    try { localStorage.setItem("kvx." + name, value); } catch (e) { /* private mode */ }
  }

  let family = params.get("aircraft") || stored("aircraft") || "737";
  if (!FAMILIES[family]) family = "737";
  // Only the PMDG families have a first officer's CDU.
  let side = FAMILIES[family].sides && (params.get("side") || stored("side")) === "fo" ? "fo" : "capt";
  let ws = null;
  let retryTimer = null;
  let retryDelay = 1000;
  let keysByName = new Map();

  const el = (id) => document.getElementById(id);
  const screenEl = el("screen");
  const cells = [];  // cells[row][col] -> span

  // ---------------------------------------------------------------- building

  function buildScreen() {
    screenEl.textContent = "";
    cells.length = 0;
    for (let r = 0; r < ROWS; r++) {
      const row = document.createElement("div");
      row.className = "row";
      const line = [];
      for (let c = 0; c < COLS; c++) {
        const span = document.createElement("span");
        span.className = "cell c0";
        span.textContent = " ";
        row.appendChild(span);
        line.push(span);
      }
      screenEl.appendChild(row);
      cells.push(line);
    }
  }

  function makeKey(name) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "key";
    b.tabIndex = -1;
    b.dataset.key = name;
    b.title = name;
    b.setAttribute("aria-label", name);
    if (name === "EXEC") {
      const bar = document.createElement("span");
      bar.className = "bar";
      bar.dataset.lamp = "EXEC";
      b.appendChild(bar);
    }
    const label = document.createElement("span");
    label.textContent = LABELS[name] || name;
    b.appendChild(label);
    const shown = LABELS[name] || name;
    if (shown.length > 1 && !/^LSK/.test(name)) b.classList.add(shown.length > 3 && !shown.includes("\n") ? "long" : "word");
    keysByName.set(name, b);
    return b;
  }

  function makeLamp(name) {
    const d = document.createElement("div");
    d.className = "lamp" + (name.toLowerCase() === "fail" ? " fail" : "");
    d.dataset.lamp = name;
    d.textContent = LAMP_LABELS[name] || name;
    return d;
  }

  function spacer() {
    const s = document.createElement("span");
    s.className = "spacer";
    return s;
  }

  function buildKeypad() {
    const f = FAMILIES[family];
    keysByName = new Map();
    document.getElementById("cdu").dataset.family = family;
    const fill = (id, names) => {
      const box = el(id);
      box.textContent = "";
      for (const n of names) box.appendChild(n ? makeKey(n) : spacer());
    };
    fill("lsk-left", []);
    fill("lsk-right", []);
    LSK_LEFT.forEach((n, i) => placeLsk("lsk-left", n, i));
    LSK_RIGHT.forEach((n, i) => placeLsk("lsk-right", n, i));
    fill("func", f.func.flat());
    fill("letters", f.letters);
    // The digits sit level with the lower four rows of letters.
    fill("numbers", [null, null, null, null, null, null].concat(f.numbers));
    const lamps = (id, names) => {
      const box = el(id);
      box.textContent = "";
      for (const n of names) box.appendChild(makeLamp(n));
    };
    lamps("lamps-left", f.lampsLeft);
    lamps("lamps-right", f.lampsRight);
  }

  // Line select key n sits beside the label and data rows of line n.
  function placeLsk(colId, name, i) {
    const b = makeKey(name);
    b.style.gridRow = String(2 * i + 2) + " / span 2";
    el(colId).appendChild(b);
  }

  function setSideButtons() {
    const f = FAMILIES[family];
    for (const b of document.querySelectorAll("#sides button")) {
      b.setAttribute("aria-checked", String(b.dataset.side === side));
      b.disabled = !f.sides;
    }
  }

  // ---------------------------------------------------------------- rendering

  function clearScreen() {
    for (const line of cells)
      for (const span of line) {
        span.textContent = " ";
        span.className = "cell c0";
      }
  }

  function setLamp(name, on) {
    for (const node of document.querySelectorAll('[data-lamp="' + name + '"]')) node.classList.toggle("on", !!on);
  }

  function clearLamps() {
    for (const node of document.querySelectorAll("[data-lamp]")) node.classList.remove("on");
  }

  // PMDG and iFly: colour code 0..5 and flag bits (1 small, 2 reverse, 4 dimmed).
  function renderScreenUpdate(msg) {
    const rows = Array.isArray(msg.screen) ? msg.screen : [];
    for (let r = 0; r < ROWS; r++) {
      const row = Array.isArray(rows[r]) ? rows[r] : [];
      for (let c = 0; c < COLS; c++) {
        const cell = row[c] || {};
        const span = cells[r][c];
        const sym = typeof cell.s === "string" && cell.s.length ? cell.s : " ";
        const color = Number.isInteger(cell.c) && cell.c >= 0 && cell.c <= 5 ? cell.c : 0;
        const flags = Number.isInteger(cell.f) ? cell.f : 0;
        let cls = "cell c" + color;
        if (flags & 1) cls += " small";
        if (flags & 2) cls += " reverse";
        if (flags & 4) cls += " dim";
        if (span.textContent !== sym) span.textContent = sym;
        if (span.className !== cls) span.className = cls;
      }
    }
    if (typeof msg.led === "boolean") setLamp("EXEC", msg.led);
  }

  // "update:" texts: {colour} and {small}/{big} switch what follows, {end}
  // returns to what was before the last tag, {sp} is a space.
  const TAG_COLOURS = new Set(["white", "green", "cyan", "amber", "magenta", "yellow", "red", "blue", "inop"]);
  function parseTagged(text, small) {
    const out = [];
    if (typeof text !== "string") return out;
    let state = { colour: "white", small: small };
    const stack = [];
    const re = /\{([a-z_]+)\}/g;
    let last = 0;
    const emit = (s) => {
      for (const ch of s) out.push({ ch: ch, colour: state.colour, small: state.small });
    };
    let m;
    while ((m = re.exec(text)) !== null) {
      emit(text.slice(last, m.index));
      last = re.lastIndex;
      const tag = m[1];
      if (TAG_COLOURS.has(tag)) {
        stack.push(state);
        state = { colour: tag, small: state.small };
      } else if (tag === "small" || tag === "big") {
        stack.push(state);
        state = { colour: state.colour, small: tag === "small" };
      } else if (tag === "end") {
        if (stack.length) state = stack.pop();
      } else if (tag === "sp") {
        emit(" ");
      }
      // Other tags only steer layout in other renderers; they show nothing.
    }
    emit(text.slice(last));
    return out;
  }

  function put(grid, row, col, chars) {
    for (let i = 0; i < chars.length; i++) {
      const c = col + i;
      if (c < 0 || c >= COLS) continue;
      grid[row][c] = chars[i];
    }
  }

  function blankGrid() {
    const g = [];
    for (let r = 0; r < ROWS; r++) {
      const line = [];
      for (let c = 0; c < COLS; c++) line.push({ ch: " ", colour: "white", small: false });
      g.push(line);
    }
    return g;
  }

  function renderAirbusUpdate(body) {
    const d = (body && (body.left || body.right)) || null;
    if (!d || typeof d !== "object") return;
    const grid = blankGrid();
    const title = parseTagged(d.title, false);
    put(grid, 0, Math.floor((COLS - title.length) / 2), title);
    const titleLeft = parseTagged(d.titleLeft, false);
    put(grid, 0, 0, titleLeft);
    const page = parseTagged(d.page, true);
    put(grid, 0, COLS - page.length, page);
    const lines = Array.isArray(d.lines) ? d.lines : [];
    for (let i = 0; i < 12; i++) {
      const entry = Array.isArray(lines[i]) ? lines[i] : [];
      const small = i % 2 === 0;  // label rows are small unless tagged otherwise
      const left = parseTagged(entry[0], small);
      const right = parseTagged(entry[1], small);
      const centre = parseTagged(entry[2], small);
      put(grid, i + 1, Math.floor((COLS - centre.length) / 2), centre);
      put(grid, i + 1, 0, left);
      put(grid, i + 1, COLS - right.length, right);
    }
    put(grid, 13, 0, parseTagged(d.scratchpad, false));
    const arrows = Array.isArray(d.arrows) ? d.arrows : [];
    const arrow = (row, col, on, ch) => {
      if (on && grid[row][col].ch === " ") grid[row][col] = { ch: ch, colour: "white", small: false };
    };
    arrow(13, 22, arrows[0], "\u2191");
    arrow(13, 23, arrows[1], "\u2193");
    arrow(0, 22, arrows[2], "\u2190");
    arrow(0, 23, arrows[3], "\u2192");
    for (let r = 0; r < ROWS; r++)
      for (let c = 0; c < COLS; c++) {
        const g = grid[r][c];
        const span = cells[r][c];
        const cls = "cell t-" + g.colour + (g.small ? " small" : "");
        if (span.textContent !== g.ch) span.textContent = g.ch;
        if (span.className !== cls) span.className = cls;
      }
    const ann = d.annunciators && typeof d.annunciators === "object" ? d.annunciators : null;
    if (ann) for (const name of AIRBUS.lampsLeft.concat(AIRBUS.lampsRight)) setLamp(name, !!ann[name]);
  }

  function showOverlay(text) {
    const box = el("overlay");
    el("overlay-text").textContent = text;
    box.hidden = !text;
  }

  function handleText(text) {
    if (text.startsWith("update:")) {
      if (FAMILIES[family].kind !== "airbus") return;
      try { renderAirbusUpdate(JSON.parse(text.slice(7))); } catch (e) { /* not ours to judge */ }
      return;
    }
    let msg;
    try { msg = JSON.parse(text); } catch (e) { return; }
    if (!msg || typeof msg !== "object") return;
    if (msg.type === "status_message") {
      showOverlay(typeof msg.text === "string" ? msg.text : "");
    } else if (FAMILIES[family].kind !== "boeing") {
      // Airbus tablets get no screen_update or led_update.
    } else if (msg.type === "screen_update") {
      if (msg.side === undefined || msg.side === side) renderScreenUpdate(msg);
    } else if (msg.type === "led_update") {
      if (typeof msg.name === "string" && BOEING_LAMP_NAMES.includes(msg.name)) setLamp(msg.name, msg.led_on === true);
    }
  }

  // ---------------------------------------------------------------- connection

  function setConn(state, text) {
    const c = el("conn");
    c.dataset.state = state;
    c.textContent = text;
    el("offline").hidden = state === "connected";
  }

  function send(obj) {
    if (ws && ws.readyState === WebSocket.OPEN) {
      ws.send(JSON.stringify(obj));
      return true;
    }
    return false;
  }

  function connect() {
    clearTimeout(retryTimer);
    retryTimer = null;
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    let sock;
    try {
      sock = new WebSocket(scheme + "//" + location.host + "/");
    } catch (e) {
      scheduleReconnect();
      return;
    }
    ws = sock;
    sock.binaryType = "arraybuffer";
    setConn("connecting", "Connecting…");
    sock.onopen = () => {
      if (sock !== ws) return;
      retryDelay = 1000;
      setConn("connected", "Connected · v" + VERSION);
      send({ type: "identify", aircraft: family, version: VERSION });
      if (FAMILIES[family].sides && side === "fo") send({ type: "select_side", side: "fo" });
    };
    sock.onmessage = (ev) => {
      if (sock !== ws) return;
      const text = typeof ev.data === "string" ? ev.data : new TextDecoder().decode(ev.data);
      handleText(text);
    };
    sock.onclose = () => {
      if (sock !== ws) return;
      ws = null;
      showOverlay("");
      scheduleReconnect();
    };
  }

  function scheduleReconnect() {
    if (retryTimer) return;
    const wait = retryDelay;
    retryDelay = Math.min(retryDelay * 2, 5000);
    setConn("disconnected", "Disconnected · retrying in " + Math.round(wait / 1000) + " s");
    retryTimer = setTimeout(connect, wait);
  }

  // A new family needs a fresh connection: the server sets up the family's
  // channel when the tablet identifies.
  function reconnectNow() {
    const old = ws;
    ws = null;
    if (old) {
      old.onclose = null;
      try { old.close(); } catch (e) { /* already gone */ }
    }
    retryDelay = 1000;
    connect();
  }

  // ---------------------------------------------------------------- input

  function press(name) {
    const b = keysByName.get(name);
    if (!b) return;
    b.classList.add("pressed");
    setTimeout(() => b.classList.remove("pressed"), 120);
    send({ type: "key_press", key: name });
  }

  // Keyboard: letters, digits, Enter for EXEC, Backspace for CLR, and a few more.
  function keyForEvent(ev) {
    const k = ev.key;
    const airbus = FAMILIES[family].kind === "airbus";
    if (/^[a-zA-Z]$/.test(k)) return k.toUpperCase();
    if (/^[0-9]$/.test(k)) return k;
    switch (k) {
      case "Enter": return "EXEC";
      case "Backspace": return "CLR";
      case "Delete": return airbus ? "CLR" : "DEL";
      case " ": return "SP";
      case ".": case ",": return airbus ? "DOT" : ".";
      case "/": return airbus ? "DIV" : "/";
      case "+": case "-": return airbus ? "PLUSMINUS" : "+/-";
      case "PageUp": return airbus ? "SLEW_UP" : "PREV PAGE";
      case "PageDown": return airbus ? "SLEW_DOWN" : "NEXT PAGE";
      case "ArrowLeft": return airbus ? "SLEW_LEFT" : "PREV PAGE";
      case "ArrowRight": return airbus ? "SLEW_RIGHT" : "NEXT PAGE";
      case "ArrowUp": return airbus ? "SLEW_UP" : null;
      case "ArrowDown": return airbus ? "SLEW_DOWN" : null;
      default: return null;
    }
  }

  document.addEventListener("keydown", (ev) => {
    if (ev.ctrlKey || ev.metaKey || ev.altKey) return;
    if (ev.target && ev.target.tagName === "SELECT") return;
    const name = keyForEvent(ev);
    if (!name || !keysByName.has(name)) return;
    ev.preventDefault();
    if (!ev.repeat || name === "CLR") press(name);
  });

  // Touch, pen and mouse: a key goes out when it is pressed, not when released.
  document.addEventListener("pointerdown", (ev) => {
    const b = ev.target.closest && ev.target.closest(".key");
    if (!b || !b.dataset.key) return;
    ev.preventDefault();
    if (navigator.vibrate) navigator.vibrate(8);
    press(b.dataset.key);
  });
  // A keyboard user who tabbed onto a button still gets the key on Space.
  document.addEventListener("click", (ev) => {
    const b = ev.target.closest && ev.target.closest(".key");
    if (b && ev.detail === 0 && b.dataset.key) press(b.dataset.key);
  });

  el("family").addEventListener("change", (ev) => {
    const next = ev.target.value;
    if (!FAMILIES[next] || next === family) return;
    family = next;
    store("aircraft", family);
    if (!FAMILIES[family].sides) side = "capt";
    rememberInUrl();
    applyFamily();
    reconnectNow();
    ev.target.blur();
  });

  for (const b of document.querySelectorAll("#sides button")) {
    b.addEventListener("click", () => {
      if (!FAMILIES[family].sides || b.dataset.side === side) return;
      side = b.dataset.side;
      store("side", side);
      rememberInUrl();
      setSideButtons();
      clearScreen();
      send({ type: "select_side", side: side });
      b.blur();
    });
  }

  function rememberInUrl() {
    const p = new URLSearchParams(location.search);
    p.set("aircraft", family);
    if (side === "fo") p.set("side", "fo"); else p.delete("side");
    history.replaceState(null, "", location.pathname + "?" + p.toString());
  }

  function applyFamily() {
    el("family").value = family;
    buildKeypad();
    setSideButtons();
    clearScreen();
    clearLamps();
    showOverlay("");
  }

  // A tablet that slept may hold a dead socket: try at once when it wakes.
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible" && !ws) { retryDelay = 1000; connect(); }
  });
  window.addEventListener("online", () => { if (!ws) { retryDelay = 1000; connect(); } });

  buildScreen();
  applyFamily();
  connect();
})();
