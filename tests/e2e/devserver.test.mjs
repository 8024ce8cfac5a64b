// The development server: the UI loads from it in Chromium and calls the command registry
// through it; requests without its token, and calls from other pages, are refused; only the
// loopback address is bound.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { launchBrowser, screenshotDir } from "./lib/browser.mjs";
import { devserverBinary, startDevserver } from "./lib/devserver.mjs";
import { startStaticServer } from "./lib/static_server.mjs";

const binary = devserverBinary();
const skip = !existsSync(binary) && `${binary} not built`;

let server;
let browser;

before(async () => {
  if (skip) return;
  server = await startDevserver();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Command errors are answered with status 400, which the browser also reports on its console.
const unexpectedErrors = (errors) =>
  errors.filter((e) => !/\/ipc\//.test(e) && !/status of 400/.test(e));

test("the UI loads from the development server and calls commands through it", {
  skip,
}, async () => {
  const { page, errors } = browser;
  const ipc = [];
  page.on("request", (r) => {
    const { pathname } = new URL(r.url());
    if (pathname.startsWith("/ipc/")) ipc.push(decodeURIComponent(pathname.slice(5)));
  });

  await page.goto(server.open);
  // The token was traded for the cookie and is gone from the address.
  assert.equal(page.url(), server.url);
  await page.waitForSelector(".app .login-view", { timeout: 30_000 });

  const greeting = await page.evaluate(() => window.__MIREVEL__.invoke("greet", { name: "abc" }));
  assert.match(greeting, /^Hello, abc!/);
  const refusal = (cmd, args) =>
    page.evaluate(
      ([c, a]) =>
        window.__MIREVEL__.invoke(c, a).then(
          () => "resolved",
          (e) => e
        ),
      [cmd, args]
    );
  assert.equal(
    await refusal("get_archive_page", { path: "x.cbz", pageIndex: -1 }),
    "invalid args `pageIndex` for command `get_archive_page`: invalid value: integer `-1`, expected usize"
  );
  assert.equal(
    await refusal("greet", {}),
    "invalid args `name` for command `greet`: command greet missing required key name"
  );
  assert.equal(await refusal("Greet", { name: "abc" }), "Command Greet not found");
  // A bytes payload reaches the registry as bytes.
  assert.equal(
    await page.evaluate(() =>
      window.__MIREVEL__.invoke("greet", new Uint8Array([1, 2])).then(
        () => "resolved",
        (e) => e
      )
    ),
    "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload"
  );

  // The page's own start-up calls went the same way.
  for (const cmd of [
    "load_saved_user",
    "fetch_online_novels",
    "check_internet_connection",
    "get_offline_novels",
  ])
    assert.ok(ipc.includes(cmd), `${cmd} not sent: ${ipc.join(", ")}`);

  await page.screenshot({ path: path.join(await screenshotDir(), "devserver_login.png") });
  assert.deepEqual(unexpectedErrors(errors), []);
});

test("requests without the token are refused with 403", { skip }, async () => {
  const post = (extra = {}) =>
    fetch(`${server.url}ipc/greet`, {
      method: "POST",
      body: '{"name":"abc"}',
      headers: { "Content-Type": "application/json", ...extra },
    });
  assert.equal((await fetch(server.url)).status, 403);
  assert.equal((await fetch(`${server.url}index.html`)).status, 403);
  assert.equal(
    (await fetch(`${server.url}?token=${"0".repeat(64)}`, { redirect: "manual" })).status,
    403
  );
  assert.equal((await post()).status, 403);
  assert.equal(
    (await post({ Cookie: `mirevel_dev_token_${server.port}=${"0".repeat(64)}` })).status,
    403
  );
  const allowed = await post({ "X-Mirevel-Token": server.token });
  assert.equal(allowed.status, 200);
  assert.match(await allowed.json(), /^Hello, abc!/);

  // A page of another origin in the same browser, which holds the cookie, cannot call in
  // either: another port of the same host is the same site to the browser, so the cookie
  // would travel, and the server refuses the foreign Origin.
  const other = await startStaticServer({ pages: { "/": "<!doctype html><title>other</title>" } });
  try {
    const page = await browser.context.newPage();
    const statuses = [];
    page.on("response", (r) => {
      if (r.url().includes("/ipc/")) statuses.push(r.status());
    });
    await page.goto(`${other.url}/`);
    const result = await page.evaluate(
      (url) =>
        fetch(`${url}ipc/greet`, {
          method: "POST",
          mode: "no-cors",
          credentials: "include",
          body: '{"name":"abc"}',
          headers: { "Content-Type": "text/plain" },
        }).then(
          (r) => r.type,
          (e) => String(e)
        ),
      server.url
    );
    assert.equal(result, "opaque");
    assert.deepEqual(statuses, [403]);
    await page.close();
  } finally {
    await other.close();
  }
});

test("only the loopback address is bound", { skip }, async () => {
  assert.equal(new URL(server.url).hostname, "127.0.0.1");
  const others = Object.values(os.networkInterfaces())
    .flat()
    .filter((a) => a && !a.internal && a.family === "IPv4")
    .map((a) => a.address);
  for (const address of others) {
    const outcome = await new Promise((resolve) => {
      const socket = net.connect({ host: address, port: server.port });
      socket.setTimeout(3000, () => {
        socket.destroy();
        resolve("timeout");
      });
      socket.once("connect", () => {
        socket.destroy();
        resolve("connected");
      });
      socket.once("error", (e) => resolve(e.code));
    });
    assert.notEqual(outcome, "connected", `the server answered on ${address}`);
  }
});
