// The web CDU in real headless Chromium against the tablet server with the real
// simulator link and SimBridge relay, talking to the fake PMDG aircraft and the
// fake SimBridge (web_fake_server, path in KVX_WEB_FAKE_SERVER), all on 127.0.0.1.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Server, until, launchBrowser, openCdu, rowText, cellClass, lampOn } from "./harness.mjs";

const SERVER = process.env.KVX_WEB_FAKE_SERVER;

let server;
let context;

before(async () => {
  assert.ok(SERVER, "KVX_WEB_FAKE_SERVER must name the web_fake_server executable");
  server = await Server.start(SERVER);
  context = await launchBrowser();
});

after(async () => {
  if (context) await context.cleanup();
  if (server) await server.stop();
});

const showing = (page, row, text) =>
  until(async () => (await rowText(page, row)).includes(text), `"${text}" in row ${row}`, 8000);

test("737 against the fake aircraft: its pages in their colours, keys that reach it, its lights", async () => {
  const page = await openCdu(context, server.port, "737");
  // The server presses MENU once the tablet identifies: the aircraft shows its menu.
  await showing(page, 0, "MENU");
  assert.match(await cellClass(page, 2, 6), /\bc2\b.*\bsmall\b/);  // the small green <ACT>

  await page.locator('[data-key="LSK1L"]').click();  // FMC: the IDENT page
  await showing(page, 2, "737-800W");
  await page.locator('[data-key="RTE"]').click();
  await showing(page, 0, "RTE 1");
  for (const k of ["k", "s", "e", "a"]) await page.keyboard.press(k);
  await showing(page, 13, "KSEA");
  await page.locator('[data-key="LSK1L"]').click();  // a modification: EXEC lights
  await until(() => lampOn(page, "EXEC"), "EXEC light", 8000);
  await showing(page, 0, "MOD RTE 1");
  await page.keyboard.press("Enter");
  await until(async () => !(await lampOn(page, "EXEC")), "EXEC light off", 8000);

  await server.cmd("light capt MSG on");
  await until(() => lampOn(page, "MSG"), "MSG light", 8000);
  await server.cmd("light capt MSG off");
  await until(async () => !(await lampOn(page, "MSG")), "MSG light off", 8000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("A320 against the fake SimBridge: its update rendered, typed keys reach it", async () => {
  const page = await openCdu(context, server.port, "A320");
  // The relay presses MCDU MENU when SimBridge answers; the fake then shows its menu.
  await showing(page, 0, "MCDU MENU");
  await page.keyboard.press("x");
  await page.locator('[data-key="PLUSMINUS"]').click();
  await until(async () => (await server.cmd("simbridge-keys")).includes("X,PLUSMINUS"), "keys at SimBridge", 8000);
  await page.locator('[data-key="INIT"]').click();
  await showing(page, 0, "INIT");
  assert.deepEqual(page.errors, []);
  await page.close();
});
