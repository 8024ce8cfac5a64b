// What the tests on the development server and a seeded test database share: the build they
// run against, whether it can run them, and the database seeded with a catalogue.
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { withoutTestHooks } from "./build.mjs";
import { devserverBinary } from "./devserver.mjs";
import { startTestDb } from "./testdb.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const binaryDir =
  process.env.MIREVEL_BINARY_DIR || path.resolve(here, "../../../build/test");
const seeder = path.join(binaryDir, "demo/mirevel-seed-demo");

// Why the tests cannot run in this build (for node:test's `skip`), or false. `testHooks`: they
// also need a build with the test hooks (the scripted file picker, the control runs).
export function skipReason({ testHooks = false } = {}) {
  const missing = [devserverBinary(), seeder].find((f) => !existsSync(f));
  if (missing) return `${missing} not built`;
  return (testHooks && withoutTestHooks()) || false;
}

// A test database (lib/testdb.mjs) holding the catalogue of `catalogFile`, in the demo
// catalogue's form, as the seeding tool inserts it.
export async function startSeededDb(catalogFile) {
  const db = await startTestDb();
  try {
    await promisify(execFile)(seeder, [catalogFile], {
      env: { ...process.env, MIREVEL_MONGODB_URI: db.uri },
    });
  } catch (e) {
    await db.stop();
    throw e;
  }
  return db;
}
