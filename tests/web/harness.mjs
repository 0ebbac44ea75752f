// Shared pieces of the web CDU browser tests: a test server process driven over
// standard input, and the system's headless Chromium on loopback only.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.KVX_CHROMIUM || "/usr/bin/chromium";
export const VERSION = process.env.KVX_VERSION || "0.4.1";

export class Server {
  static async start(executable, port = 0) {
    const s = new Server();
    s.executable = executable;
    s.proc = spawn(executable, [String(port)], { stdio: ["pipe", "pipe", "inherit"] });
    s.events = [];
    s.waiters = [];
    s.replies = [];
    const lines = createInterface({ input: s.proc.stdout });
    let resolvePort;
    const portLine = new Promise((r) => (resolvePort = r));
    lines.on("line", (line) => {
      if (line.startsWith("PORT ")) resolvePort(Number(line.slice(5)));
      else if (line.startsWith("key ") || line.startsWith("bridge ")) {
        s.events.push(line);
        s.waiters = s.waiters.filter((w) => !w(line));
      } else if (s.replies.length) s.replies.shift()(line);
    });
    s.exited = new Promise((r) => {
      s.proc.on("exit", r);
      s.proc.on("error", r);  // could not be started at all
    });
    s.port = await Promise.race([
      portLine,
      s.exited.then(() => { throw new Error("web_test_server ended before listening"); }),
    ]);
    return s;
  }

  // One command; resolves with its reply line.
  cmd(line) {
    return new Promise((resolve) => {
      this.replies.push(resolve);
      this.proc.stdin.write(line + "\n");
    });
  }

  // Resolves with the first event (earlier ones included) that equals `line`.
  event(line, timeoutMs = 5000) {
    if (this.events.includes(line)) return Promise.resolve(line);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("no event: " + line + "; saw " + this.events.join(" | "))), timeoutMs);
      this.waiters.push((got) => {
        if (got !== line) return false;
        clearTimeout(timer);
        resolve(got);
        return true;
      });
    });
  }

  async clients() {
    return (await this.cmd("clients")).split(" ").slice(1);
  }

  async stop() {
    this.proc.kill("SIGTERM");
    await this.exited;
  }
}

export async function until(fn, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 25));
  }
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "kvx-web-cdu-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      // Nothing but the loopback server can be reached by name.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    ],
    viewport: { width: 1180, height: 820 },
  });
  context.cleanup = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return context;
}

export async function openCdu(context, port, aircraft, viewport, side = "capt") {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  // Console errors include anything the page's security policy refused.
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.errors = errors;
  await page.goto(`http://127.0.0.1:${port}/?aircraft=${aircraft}&side=${side}`);
  await page.waitForSelector('#conn[data-state="connected"]');
  return page;
}

export const rowText = (page, r) => page.locator("#screen .row").nth(r).textContent();
export const cellClass = (page, r, c) =>
  page.locator("#screen .row").nth(r).locator(".cell").nth(c).getAttribute("class");
export const cellRgb = (page, r, c) =>
  page.locator("#screen .row").nth(r).locator(".cell").nth(c)
    .evaluate((el) => getComputedStyle(el).color.match(/\d+/g).map(Number));
export const lampOn = (page, name) =>
  page.locator(`[data-lamp="${name}"]`).first().evaluate((el) => el.classList.contains("on"));
