// The profile page in Chromium against the fake shell: the user panel, both lists with their
// placeholders, lists that could not be loaded, notifications that open a novel, and logout.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startBrowser,
  openApp,
  user,
  novel,
  callsOf,
  texts,
  shot,
  shotsDir,
} from "./ui_lib/views.mjs";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

const avatar =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120"><circle cx="60" cy="60" r="60" fill="#4a7"/></svg>'
  );
const cover =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="60" height="90"><rect width="60" height="90" fill="#a74"/></svg>'
  );

function item(extra = {}) {
  return {
    _id: "r1",
    user_id: user._id,
    novel_id: "n1",
    status: "reading",
    addedAt: "2024-03-05 7:08:09.12 +00:00:00",
    novel_title: "Башня",
    novel_cover: cover,
    novel_author: "Автор",
    rating: 4.5,
    ...extra,
  };
}
function note(extra = {}) {
  return {
    _id: "m1",
    userId: user._id,
    type: "new_chapter",
    title: "Новая глава",
    message: "Вышла глава",
    isRead: false,
    createdAt: null,
    novel_id: null,
    novel_title: null,
    chapter_number: null,
    ...extra,
  };
}

async function toProfile(u = user) {
  const app = await openApp(browser, { novels: [novel(1)], savedUser: u });
  await app.page.click(".profile-btn");
  await app.page.waitForSelector(".profile-view");
  return app;
}

test("profile: user panel, reading list and notifications, a notification opens its novel", async () => {
  const { page, s } = await toProfile({ ...user, avatarUrl: avatar });
  assert.deepEqual(await texts(page, ".profile-header button"), ["← Назад", "Выйти"]);
  assert.equal(await page.getAttribute(".profile-avatar img", "src"), avatar);
  assert.equal(await page.getAttribute(".profile-avatar img", "alt"), "Avatar");
  assert.equal(await page.textContent(".profile-username"), "reader");
  assert.equal(await page.textContent(".profile-email"), "r@example.org");
  assert.deepEqual(
    await page.$$eval(".stat-item", (els) =>
      els.map((e) => [
        e.querySelector(".stat-label").textContent,
        e.querySelector(".stat-value").textContent,
      ])
    ),
    [
      ["Уровень", "7"],
      ["XP", "1250"],
      ["Монеты", "42"],
    ]
  );
  assert.equal(await page.textContent(".role-badge"), "admin");
  assert.deepEqual(await texts(page, ".profile-section h2"), ["Список чтения", "Уведомления"]);
  assert.deepEqual(await texts(page, ".profile-section .loading"), ["Загрузка...", "Загрузка..."]);
  assert.deepEqual((await callsOf(s, "get_user_reading_list"))[0].args, {
    mongoUri: "",
    userId: user._id,
  });
  assert.deepEqual((await callsOf(s, "get_user_notifications"))[0].args, {
    mongoUri: "",
    userId: user._id,
    unreadOnly: false,
  });

  await s.resolve("get_user_reading_list", [
    item(),
    item({ _id: "r2", status: "planned", rating: 4, novel_title: "<i>x</i>" }),
    item({ _id: "r3", status: "dropped", rating: 0.1 }),
    item({ _id: "r4", novel_title: null, novel_cover: null, novel_author: null, rating: null }),
  ]);
  await page.waitForSelector(".reading-list");
  const entries = await page.$$eval(".reading-list-item", (els) =>
    els.map((e) => ({
      img: e.querySelector("img.item-cover")?.getAttribute("alt") ?? null,
      title: e.querySelector(".item-title").textContent,
      author: e.querySelector(".item-author").textContent,
      meta: [...e.querySelectorAll(".item-meta > span")].map((x) => [x.className, x.textContent]),
    }))
  );
  assert.deepEqual(entries, [
    {
      img: "Cover",
      title: "Башня",
      author: "Автор",
      meta: [
        ["item-status", "reading"],
        ["item-rating", "★ 4.5"],
      ],
    },
    {
      img: "Cover",
      title: "<i>x</i>",
      author: "Автор",
      meta: [
        ["item-status", "planned"],
        ["item-rating", "★ 4"],
      ],
    },
    {
      img: "Cover",
      title: "Башня",
      author: "Автор",
      meta: [
        ["item-status", "dropped"],
        ["item-rating", "★ 0.1"],
      ],
    },
    {
      img: null,
      title: "Без названия",
      author: "Неизвестный автор",
      meta: [["item-status", "reading"]],
    },
  ]);

  await s.resolve("get_user_notifications", [
    note({ novel_id: "id1", novel_title: "Башня", chapter_number: "12" }),
    note({ _id: "m2", isRead: true, type: "system", title: "Добро пожаловать", message: "Привет" }),
    note({ _id: "m3", chapter_number: "3" }),
  ]);
  await page.waitForSelector(".notifications-list");
  const notes = await page.$$eval(".notifications-list > div", (els) =>
    els.map((e) => ({
      cls: e.className,
      style: e.getAttribute("style"),
      title: e.querySelector(".notification-title").textContent,
      meta: [...e.querySelectorAll(".notification-meta > span")].map((x) => [
        x.className,
        x.textContent,
      ]),
    }))
  );
  assert.deepEqual(notes, [
    {
      cls: "notification-item unread",
      style: "cursor: pointer;",
      title: "Новая глава",
      meta: [
        ["notification-type", "new_chapter"],
        ["notification-novel", " • Башня"],
        ["notification-chapter", " • Глава 12"],
      ],
    },
    {
      cls: "notification-item read",
      style: "",
      title: "Добро пожаловать",
      meta: [["notification-type", "system"]],
    },
    {
      cls: "notification-item unread",
      style: "",
      title: "Новая глава",
      meta: [
        ["notification-type", "new_chapter"],
        ["notification-chapter", " • Глава 3"],
      ],
    },
  ]);
  // Unread entries are tinted with an amber edge; read ones are not.
  const looks = await page.$$eval(".notifications-list > div", (els) =>
    els.map((e) => {
      const st = getComputedStyle(e);
      return [st.backgroundColor, st.borderLeftColor];
    })
  );
  assert.deepEqual(looks[0], ["rgba(102, 126, 234, 0.1)", "rgb(251, 191, 36)"]);
  assert.deepEqual(looks[1], ["rgba(255, 255, 255, 0.05)", "rgb(102, 126, 234)"]);
  await shot(page, "profile");
  await page.mouse.move(0, 400);
  await page
    .locator(".profile-section >> nth=1")
    .screenshot({ path: `${shotsDir}/profile-notifications.png` });

  // An entry without novel_id does nothing; one with it opens the novel through get_novel_by_id.
  await page.click(".notifications-list > div >> nth=1");
  await page.click(".notifications-list > div >> nth=2");
  assert.equal((await callsOf(s, "get_novel_by_id")).length, 0);
  await page.click(".notifications-list > div >> nth=0");
  assert.deepEqual((await callsOf(s, "get_novel_by_id"))[0].args, { mongoUri: "", novelId: "id1" });
  assert.ok(await page.$(".profile-view"));
  await s.resolve("get_novel_by_id", novel(1, { title: "Из уведомления" }));
  await page.waitForSelector(".novel-detail-view");
  assert.equal(await page.textContent(".detail-title"), "Из уведомления");
  await page.done();
});

test("profile: empty lists, a user without _id, back and logout", async () => {
  {
    const { page, s } = await toProfile();
    assert.equal(await page.textContent(".default-avatar"), "👤");
    await s.resolve("get_user_reading_list", []);
    await s.resolve("get_user_notifications", []);
    await page.waitForFunction(
      () => document.querySelectorAll(".profile-section .empty").length === 2
    );
    assert.deepEqual(await texts(page, ".profile-section .empty"), [
      "Список чтения пуст",
      "Нет уведомлений",
    ]);
    assert.equal(await page.$(".profile-section .error"), null);
    await shot(page, "profile-empty");
    await page.click(".back-btn");
    await page.waitForSelector(".catalog-view");
    await page.click(".profile-btn");
    await page.waitForSelector(".profile-view");
    // A new page loads both lists anew.
    assert.equal((await callsOf(s, "get_user_reading_list")).length, 2);
    await s.resolve("get_user_reading_list", []);
    await page.waitForSelector(".profile-section .empty");
    // Logout: the session is cleared, the login view shows with empty fields.
    await page.click(".logout-btn");
    await page.waitForSelector(".login-view");
    assert.equal((await callsOf(s, "clear_user_session")).length, 1);
    assert.equal(await page.inputValue("#username"), "");
    await page.click(".skip-login-btn");
    await page.waitForSelector(".login-btn");
    await page.done();
  }
  {
    const { page, s } = await toProfile({ ...user, _id: null });
    assert.equal(await page.textContent(".profile-username"), "reader");
    assert.deepEqual(await texts(page, ".profile-section .loading"), [
      "Загрузка...",
      "Загрузка...",
    ]);
    assert.equal((await callsOf(s, "get_user_reading_list")).length, 0);
    assert.equal((await callsOf(s, "get_user_notifications")).length, 0);
    await page.done();
  }
});

// The module's rating text (its own shortest-digits search, the module's library having no
// floating-point to_chars): positional at every magnitude, shortest for a 32-bit value.
test("profile: ratings in their shortest positional form", async () => {
  const { page, s } = await toProfile();
  const ratings = [1000000, 0.00001, 1e-7, 0.3, 1 / 3, 16777217, 1e16, -2.5];
  await s.resolve(
    "get_user_reading_list",
    ratings.map((rating, i) => item({ _id: `r${i}`, rating }))
  );
  await page.waitForSelector(".reading-list");
  assert.deepEqual(await texts(page, ".item-rating"), [
    "★ 1000000",
    "★ 0.00001",
    "★ 0.0000001",
    "★ 0.3",
    "★ 0.33333334",
    "★ 16777216",
    "★ 10000000000000000",
    "★ -2.5",
  ]);
  await page.done();
});

// A list that could not be loaded is never shown as empty: its section names the failure, the
// back end's text or the reader's, and the other list shows as usual.
test("profile: a list that cannot be loaded says so with the failure", async () => {
  const down =
    "Failed to connect to database: No suitable servers found: serverSelectionTimeoutMS expired";
  const cases = [
    {
      list: "get_user_reading_list",
      ok: false,
      answer: down,
      want: `Не удалось загрузить список чтения: ${down}`,
    },
    {
      list: "get_user_notifications",
      ok: false,
      answer: down,
      want: `Не удалось загрузить уведомления: ${down}`,
    },
    {
      list: "get_user_reading_list",
      ok: true,
      answer: [{ status: "reading" }],
      want: /^Не удалось загрузить список чтения: Failed to parse: .+/,
    },
    {
      list: "get_user_notifications",
      ok: true,
      answer: [{ title: "no other keys" }],
      want: /^Не удалось загрузить уведомления: Failed to parse: .+/,
    },
  ];
  for (const c of cases) {
    const { page, s } = await toProfile();
    const reading = c.list === "get_user_reading_list";
    await (c.ok ? s.resolve(c.list, c.answer) : s.reject(c.list, c.answer));
    // The other list loads: one entry, so its section shows the list itself.
    if (reading) await s.resolve("get_user_notifications", [note()]);
    else await s.resolve("get_user_reading_list", [item()]);
    const failed = reading ? 0 : 1;
    await page.waitForSelector(`.profile-section >> nth=${failed} >> .error`);
    await page.waitForSelector(reading ? ".notifications-list" : ".reading-list");
    const shown = await page.$$eval(".profile-section", (els) =>
      els.map((e) =>
        [...e.children]
          .slice(1)
          .map((x) => [x.className, x.children.length ? x.children.length : x.textContent])
      )
    );
    const error = shown[failed][0];
    assert.equal(shown[failed].length, 1, `${c.list}: ${JSON.stringify(shown)}`);
    assert.equal(error[0], "error", c.list);
    if (typeof c.want === "string") assert.equal(error[1], c.want);
    else assert.match(error[1], c.want);
    assert.deepEqual(
      shown[1 - failed],
      [[reading ? "notifications-list" : "reading-list", 1]],
      c.list
    );
    assert.equal(await page.$(".profile-section .empty"), null, c.list);
    // The failure reads as one: the stylesheet's error colour, not the muted "empty" grey.
    assert.equal(
      await page.$eval(".profile-section .error", (e) => getComputedStyle(e).color),
      "rgb(255, 107, 107)"
    );
    if (!c.ok && reading) await shot(page, "profile-load-failed");
    await page.done();
  }
});
