// The web CDU in real headless Chromium against the tablet server on 127.0.0.1.
// The server is web_test_server (path in KVX_WEB_SERVER): the real protocol
// handler and web routes, with stand-ins that print every key they receive.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { Server, until, launchBrowser, openCdu as open, rowText, cellClass, cellRgb, lampOn, VERSION }
  from "./harness.mjs";

const SERVER = process.env.KVX_WEB_SERVER;
const SHOTS = process.env.KVX_WEB_SCREENSHOTS || "";

let server;
let context;

before(async () => {
  assert.ok(SERVER, "KVX_WEB_SERVER must name the web_test_server executable");
  server = await Server.start(SERVER);
  context = await launchBrowser();
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (context) await context.cleanup();
  if (server) await server.stop();
});

const openCdu = (aircraft, viewport, side) => open(context, server.port, aircraft, viewport, side);

// ------------------------------------------------------------------ tests

test("PMDG page: identifies, shows the aircraft's text in its colour, sends keys, lights, overlay", async () => {
  const page = await openCdu("737");
  await until(async () => (await server.clients()).includes(`737@${VERSION}`), "identify with the server version");

  await server.cmd("screen capt 0 8 0 0 INIT REF");
  await server.cmd("screen capt 2 0 2 0 GREEN");
  await server.cmd("screen capt 3 0 4 3 SMALLREV");
  await server.cmd("screen capt 4 0 1 4 \u00b0DIM");
  await until(async () => (await rowText(page, 2)).startsWith("GREEN"), "green row");
  assert.equal((await rowText(page, 0)).trimEnd(), "        INIT REF");
  const [r, g, b] = await cellRgb(page, 2, 0);
  assert.ok(g > 150 && g > r + 60 && g > b + 60, `colour 2 is green, got ${r},${g},${b}`);
  assert.match(await cellClass(page, 3, 0), /\bc4\b.*\bsmall\b.*\breverse\b/);
  assert.match(await cellClass(page, 4, 0), /\bc1\b.*\bdim\b/);
  assert.equal((await rowText(page, 4)).slice(0, 4), "\u00b0DIM");

  // Touch, then the keyboard: letters, digits, Enter for EXEC, Backspace for CLR.
  await page.locator('[data-key="LSK1L"]').click();
  await server.event("key pmdg capt LSK1L");
  await page.locator('[data-key="DEP ARR"]').click();
  await server.event("key pmdg capt DEP ARR");
  for (const [typed, key] of [["k", "K"], ["7", "7"], ["Enter", "EXEC"], ["Backspace", "CLR"], ["/", "/"]]) {
    await page.keyboard.press(typed);
    await server.event("key pmdg capt " + key);
  }

  assert.equal(await lampOn(page, "EXEC"), false);
  await server.cmd("led EXEC 1 capt");
  await server.cmd("led MSG 1 capt");
  await until(() => lampOn(page, "EXEC"), "EXEC light");
  await until(() => lampOn(page, "MSG"), "MSG light");
  await server.cmd("led MSG 0 capt");
  await until(async () => !(await lampOn(page, "MSG")), "MSG light off");

  await server.cmd("status \u26a0\ufe0f Simulator not running\\nStart MSFS");
  await page.waitForSelector("#overlay:not([hidden])");
  assert.equal(await page.locator("#overlay-text").innerText(), "\u26a0\ufe0f Simulator not running\nStart MSFS");
  if (SHOTS) await page.screenshot({ path: join(SHOTS, "web-cdu-overlay.png") });
  await server.cmd("status ");
  await page.waitForSelector("#overlay", { state: "hidden" });

  // The first officer's CDU: the side goes to the server and the keys follow it.
  await page.locator('#sides [data-side="fo"]').click();
  await server.cmd("screen fo 1 0 3 0 FO SIDE");
  await until(async () => (await rowText(page, 1)).startsWith("FO SIDE"), "first officer screen");
  await page.locator('[data-key="LSK6R"]').click();
  await server.event("key pmdg fo LSK6R");
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The names each family's key table knows: the keypad must offer exactly these.
const range = (a, b) => Array.from({ length: b.charCodeAt(0) - a.charCodeAt(0) + 1 }, (_, i) =>
  String.fromCharCode(a.charCodeAt(0) + i));
const LSKS = [1, 2, 3, 4, 5, 6].flatMap((n) => [`LSK${n}L`, `LSK${n}R`]);
const BOEING_COMMON = [...LSKS, ...range("0", "9"), ...range("A", "Z"), ".", "+/-", "SP", "DEL", "/", "CLR",
  "EXEC", "MENU", "PREV PAGE", "NEXT PAGE", "RTE", "DEP ARR", "FIX", "LEGS", "HOLD", "PROG"];
const AIRBUS_KEYS = [...LSKS, ...range("0", "9"), ...range("A", "Z"), "DIR", "PROG", "PERF", "INIT", "DATA", "FPLN",
  "AIRPORT", "DOT", "RADNAV", "FUELPRED", "SECFPLN", "ATCCOMM", "MCDU_MENU", "SLEW_LEFT", "SLEW_RIGHT", "SLEW_UP",
  "SLEW_DOWN", "PLUSMINUS", "DIV", "SP", "OVFY", "CLR"];
const KEYPADS = {
  "777": { keys: [...BOEING_COMMON, "INIT", "ALTN", "CRZ", "FMC", "NAV"], probe: "FMC", path: "pmdg capt" },
  "737": { keys: [...BOEING_COMMON, "INIT", "CLB", "CRZ", "DES", "N1LIMIT"], probe: "N1LIMIT", path: "pmdg capt" },
  IFLY737MAX: { keys: [...BOEING_COMMON, "INIT REF", "ATC", "VNAV", "FMC COMM", "N1 LIMIT"], probe: "INIT REF",
    path: "ifly" },
  A320: { keys: AIRBUS_KEYS, probe: "SLEW_LEFT", path: "a320" },
  FENIXA320: { keys: AIRBUS_KEYS, probe: "PLUSMINUS", path: "fenix" },
};

test("every family's keypad offers exactly its key table and reaches its channel", async () => {
  for (const [aircraft, pad] of Object.entries(KEYPADS)) {
    const page = await openCdu(aircraft);
    const offered = await page.locator("button.key").evaluateAll((bs) => bs.map((b) => b.dataset.key));
    assert.deepEqual([...offered].sort(), [...pad.keys].sort(), aircraft);
    assert.equal(new Set(offered).size, offered.length, aircraft + " offers a key twice");
    await page.locator(`[data-key="${pad.probe}"]`).click();
    await server.event(`key ${pad.path} ${pad.probe}`);
    assert.deepEqual(page.errors, [], aircraft);
    await page.close();
  }
});

test("A320 page renders a SimBridge update with its colour and font tags and the annunciators", async () => {
  const page = await openCdu("A320");
  await server.event("bridge a320");
  const update = {
    left: {
      title: "{green}INIT{end} {white}A",
      titleLeft: "", page: "",
      lines: [
        ["{small}CO RTE", "FROM/TO{end}", ""],
        ["{amber}__________", "{cyan}{small}LFPG{end}/EGLL", ""],
        ["", "", "{inop}CENTRE{end}"],
        [], [], [], [], [], [], [], [],
        ["{sp}<RETURN", "", ""],
      ],
      scratchpad: "NOT ALLOWED", arrows: [false, false, true, true],
      annunciators: { fm1: true, fm2: false, fm: false, ind: false, rdy: true, fail: false, mcdu_menu: true },
    },
  };
  await server.cmd("update update:" + JSON.stringify(update));
  await until(async () => (await rowText(page, 2)).startsWith("__________"), "data row");
  assert.equal(await rowText(page, 0), " ".repeat(9) + "INIT A" + " ".repeat(7) + "\u2190\u2192");
  assert.equal(await rowText(page, 1), "CO RTE" + " ".repeat(11) + "FROM/TO");
  assert.equal(await rowText(page, 2), "__________" + " ".repeat(5) + "LFPG/EGLL");
  assert.equal(await rowText(page, 3), " ".repeat(9) + "CENTRE" + " ".repeat(9));
  assert.equal((await rowText(page, 12)).trimEnd(), " <RETURN");
  assert.equal((await rowText(page, 13)).trimEnd(), "NOT ALLOWED");
  assert.match(await cellClass(page, 0, 9), /t-green/);
  assert.match(await cellClass(page, 0, 14), /t-white/);
  assert.match(await cellClass(page, 1, 0), /t-white small/);   // label row, tagged small
  assert.match(await cellClass(page, 1, 17), /t-white small/);  // small until {end}
  assert.match(await cellClass(page, 2, 0), /t-amber$/);        // data rows are big
  assert.match(await cellClass(page, 2, 15), /t-cyan small/);
  assert.match(await cellClass(page, 2, 19), /t-cyan$/);        // {end} closes only {small}
  assert.match(await cellClass(page, 3, 9), /t-inop/);
  for (const [name, on] of [["fm1", true], ["rdy", true], ["mcdu_menu", true], ["fail", false], ["fm2", false]])
    assert.equal(await lampOn(page, name), on, name);
  if (SHOTS) await page.screenshot({ path: join(SHOTS, "web-cdu-a320.png") });

  // Screen and light messages of the Boeing families mean nothing here.
  await server.cmd("screen capt 5 0 0 0 BOEING");
  await server.cmd("update update:" + JSON.stringify({ left: { ...update.left, annunciators: { fail: true } } }));
  await until(() => lampOn(page, "fail"), "FAIL annunciator");
  assert.equal(await lampOn(page, "fm1"), false);
  assert.ok(!(await rowText(page, 5)).includes("BOEING"));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the page reconnects and identifies again after the server comes back", async () => {
  const page = await openCdu("IFLY737MAX");
  const port = server.port;
  await server.stop();
  await page.waitForSelector('#conn[data-state="disconnected"]');
  assert.equal(await page.locator("#offline").isVisible(), true);
  server = await Server.start(SERVER, port);
  await page.waitForSelector('#conn[data-state="connected"]', { timeout: 10000 });
  await until(async () => (await server.clients()).includes(`IFLY737MAX@${VERSION}`), "identify after reconnect");
  await page.keyboard.press("Enter");
  await server.event("key ifly EXEC");
  await page.close();
});

test("the unit fits landscape, portrait and phone screens and keeps the screen's aspect", async () => {
  await server.cmd("clear capt");
  await server.cmd("screen capt 0 9 0 0 RTE 1/2");
  await server.cmd("screen capt 1 0 0 1  ORIGIN");
  await server.cmd("screen capt 1 17 0 1 DEST");
  await server.cmd("screen capt 2 0 1 0 KSEA");
  await server.cmd("screen capt 2 20 1 0 KSFO");
  await server.cmd("screen capt 3 0 0 1  RUNWAY");
  await server.cmd("screen capt 3 15 0 1 FLT NO.");
  await server.cmd("screen capt 4 0 2 0 RW16L");
  await server.cmd("screen capt 4 16 3 0 KVX123");
  await server.cmd("screen capt 12 0 0 0 <RTE 2");
  await server.cmd("screen capt 12 15 4 0 ACTIVATE>");
  await server.cmd("screen capt 13 0 0 0 KSEA");
  await server.cmd("led EXEC 1 capt");
  const sizes = [
    ["landscape", { width: 1280, height: 800 }],
    ["portrait", { width: 800, height: 1280 }],
    ["phone", { width: 390, height: 844 }],
    ["phone-landscape", { width: 844, height: 390 }],
  ];
  for (const [name, viewport] of sizes) {
    const page = await openCdu("737", viewport);
    await until(async () => (await rowText(page, 0)).includes("RTE 1/2"), "screen");
    const frame = await page.locator("#screen-frame").boundingBox();
    assert.ok(Math.abs(frame.width / frame.height - 18 / 14) < 0.03, `${name}: aspect ${frame.width / frame.height}`);
    // Every key is on screen and big enough to hit.
    const boxes = await page.locator("button.key").evaluateAll((bs) => bs.map((b) => {
      const r = b.getBoundingClientRect();
      return { key: b.dataset.key, l: r.left, t: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height };
    }));
    for (const k of boxes) {
      assert.ok(k.l >= 0 && k.t >= 0 && k.r <= viewport.width + 0.5 && k.b <= viewport.height + 0.5,
        `${name}: ${k.key} off screen`);
      assert.ok(k.w >= 14 && k.h >= 10, `${name}: ${k.key} too small (${k.w}x${k.h})`);
    }
    if (SHOTS) await page.screenshot({ path: join(SHOTS, `web-cdu-${name}.png`) });
    await page.close();
  }
});
