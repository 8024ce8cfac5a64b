// Makes the README's screenshots from the real window: the app of the test build (it takes the
// driver only with the test hooks) under Xvfb with openbox, on the test database seeded with the
// demo catalogue, logged in with the demo account. Run by scripts/screenshots.
//
//   catalogue.png   the catalogue's first page
//   reader.png      the first chapter of a novel in the reader
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startDesktopApp } from "../../tests/e2e/lib/desktop.mjs";
import { startTestDb } from "../../tests/e2e/lib/testdb.mjs";
import { x11 } from "../../tests/e2e/lib/xvfb.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, "../..");
const build = process.env.MIREVEL_BINARY_DIR || path.join(source, "build/test");
const seeder = path.join(build, "demo/mirevel-seed-demo");
const novel = "The Lantern Keeper of Vell";

// Every picture of the page decoded, the fonts loaded and no transition running, so that the shot
// shows the page whole and settled.
const settled = () =>
  document.fonts.status === "loaded" &&
  Array.from(document.images).every((i) => i.complete) &&
  document.getAnimations().length === 0;

const db = await startTestDb();
let app;
try {
  execFileSync(seeder, [path.join(source, "demo/catalog.json")], {
    env: { ...process.env, MIREVEL_MONGODB_URI: db.uri },
    stdio: ["ignore", "ignore", "inherit"],
  });
  app = await startDesktopApp({ env: { MIREVEL_MONGODB_URI: db.uri }, size: "1280x800x24" });
  // The pointer rests on the window's title bar, where it lights up no card of the page.
  await x11(app.display, "xdotool", ["mousemove", "640", "4"]);
  const shot = async (name) => {
    // The page's pointer (where the driver last clicked) leaves every card before the shot.
    await app.webdriver("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [{ type: "pointerMove", x: 4, y: 4, origin: "viewport" }],
        },
      ],
    });
    await app.waitFor(() => app.evaluate(settled), { timeout: 30_000 });
    const file = path.join(here, name);
    await app.screenshot(file);
    // No time stamps in the file: it changes where the picture does.
    execFileSync("mogrify", ["-strip", file]);
    console.log(file);
  };

  await app.waitFor(".login-view .login-form", { timeout: 120_000 });
  await app.type("#username", "demo");
  await app.type("#password", "demo-reader");
  await app.click(".login-submit-btn");
  await app.waitFor(".catalog-view .novels-grid .novel-card", { timeout: 60_000 });
  await shot("catalogue.png");

  const titles = await app.evaluate(() =>
    Array.from(
      document.querySelectorAll(".novels-grid .novel-card .novel-title"),
      // biome-ignore lint/performance/useDomNodeTextContent: the title as the card shows it
      (e) => e.innerText.trim()
    )
  );
  const card = titles.indexOf(novel);
  if (card < 0) throw new Error(`no card for ${novel} among ${titles.join(" | ")}`);
  await app.click(`.novels-grid > .novel-card:nth-child(${card + 1})`);
  await app.waitFor(".novel-detail-view .chapters-list", { timeout: 60_000 });
  await app.click(".chapters-list > .chapter-item:nth-child(1) .chapter-info-section");
  await app.waitFor(".reader-view .text-reader p", { timeout: 60_000 });
  await shot("reader.png");
} finally {
  await app?.stop();
  await db.stop();
}
