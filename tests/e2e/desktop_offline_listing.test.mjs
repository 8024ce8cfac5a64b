// The offline library listed through the real window: on the scheme's fetch path the answer is
// sent in pieces, paced after its first MiB; on the script-message path it is taken whole. The
// page gets the library the file holds, record for record, either way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { startDesktopApp, withoutTestHooks } from "./lib/desktop.mjs";
import { testScratchDir } from "./lib/scratch.mjs";

// Six novels of about 700 KB each (some 4 MB in all): Cyrillic prose with quotes, backslashes
// and control characters, one manga chapter, one novel without chapters, absent optional texts.
function library() {
  let prose = "";
  while (prose.length < 60_000)
    prose += 'Глава «тихо». The "night" was long,\\ and\n\tthe road\u0001 wound on. ';
  const novels = {};
  for (let n = 0; n < 6; n++) {
    const id = `65f0c0ffee00000000000${100 + n}`;
    novels[id] = {
      id,
      title: `Роман ${n} "${"\\".repeat(n)}"`,
      author: "Автор",
      cover_image: n % 2 ? null : `https://example.invalid/${n}.jpg`,
      page_count: 10 + n,
      format: n === 5 ? "manga" : "novel",
      description: n % 3 ? "Описание." : null,
      tags: ["fantasy", "приключения"].slice(0, n % 3),
      chapters:
        n === 4
          ? []
          : Array.from({ length: 12 }, (_, c) => ({
              id: `c${n}-${c}`,
              chapter_number: c,
              title: `Глава ${c}`,
              content:
                n === 5
                  ? JSON.stringify([`https://example.invalid/${c}.jpg`])
                  : prose.slice(0, 50_000 + c * 997),
              is_manga: n === 5,
            })),
    };
  }
  return { novels };
}

const name = "the window lists a large offline library whole, on both paths";
test(name, { timeout: 600_000, skip: withoutTestHooks() }, async (t) => {
  const store = library();
  const dataHome = testScratchDir(t, "mirevel-listing-");
  const folder = path.join(dataHome, "com.farwhist.mirevel");
  mkdirSync(folder, { recursive: true });
  const text = JSON.stringify(store, null, 2);
  assert.ok(text.length > 3_000_000, `the library is only ${text.length} bytes`);
  writeFileSync(path.join(folder, "offline_storage.json"), text);
  const byId = (list) => Object.fromEntries(list.map((novel) => [novel.id, novel]));

  for (const ipc of ["fetch", "message"]) {
    const env = ipc === "message" ? { MIREVEL_TEST_IPC: "message" } : {};
    const app = await startDesktopApp({ env, dataHome });
    try {
      await app.waitFor(".login-view");
      const listed = await app.evaluate(() => window.__MIREVEL__.invoke("get_offline_novels", {}));
      assert.ok(Array.isArray(listed), `${ipc}: ${JSON.stringify(listed).slice(0, 200)}`);
      assert.equal(listed.length, 6, ipc);
      assert.deepEqual(byId(listed), store.novels, `${ipc}: the listing is not the library`);
      const lines = app.ipcLines().filter((l) => l.split(" ")[1] === "get_offline_novels");
      if (ipc === "fetch") {
        // The start-up's listing and ours, each sent in pieces.
        assert.ok(lines.length >= 2, lines.join("\n").slice(0, 500));
        for (const line of lines)
          assert.match(
            line,
            /^fetch get_offline_novels ok \(\d{7,} bytes in pieces over \d+ ms from \d+, longest piece \d+ us\)$/
          );
      } else {
        assert.ok(
          lines.length >= 2 && lines.every((l) => l.startsWith("message get_offline_novels ok [{")),
          lines.map((l) => l.slice(0, 80)).join("\n")
        );
      }
    } finally {
      await app.stop();
    }
  }
});
