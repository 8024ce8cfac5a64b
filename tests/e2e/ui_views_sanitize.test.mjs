// Markup from the database and from local files against a table of hostile inputs: nothing in
// them runs, the dangerous parts are gone, the rest of the markup stays. Each payload calls a spy
// if it runs; a control inserts the live ones unsanitised to show that they would run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, openApp, novel, chapter, content, queue, answer, shot } from './ui_lib/views.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.close(); });

// [payload, runs when inserted unsanitised in Chromium]
const hostile = [
  ['<script>__spy(1)</script>', true],
  ['<img src=x onerror="__spy(2)">', true],
  ['<IMG SRC=x OnErRoR="__spy(3)">', true],
  ['<svg onload="__spy(4)"></svg>', false],
  ['<svg><script>__spy(5)</script></svg>', false],
  ['<svg><script href="data:text/javascript,__spy(6)"></script></svg>', false],
  ['<iframe srcdoc="<script>parent.__spy(7)</script>"></iframe>', true],
  ['<iframe src="javascript:parent.__spy(8)"></iframe>', true],
  ['<object data="javascript:__spy(9)"></object>', false],
  ['<embed src="javascript:__spy(10)">', false],
  ['<details open ontoggle="__spy(11)">x</details>', true],
  ['<input autofocus onfocus="__spy(12)">', true],
  ['<video><source onerror="__spy(13)"></video>', true],
  ['<style onload="__spy(15)"></style>', true],
  ['<math><mtext><table><mglyph><style><img src=x onerror="__spy(16)">', false],
  ['<noscript><p title="</noscript><img src=x onerror=__spy(17)>"></noscript>', true],
  ['<svg><animate onbegin="__spy(19)" attributeName="x" dur="1s"></animate></svg>', true],
  ['<svg><foreignObject><iframe src="javascript:parent.__spy(25)"></iframe></foreignObject></svg>', true],
  ['<object data="data:text/html,<script>parent.__spy(26)</script>"></object>', false],
  ['<frame src="javascript:parent.__spy(24)">', false],
  ['<template><img src=x onerror="__spy(18)"></template>', false],
  ['<meta http-equiv="refresh" content="0;url=javascript:__spy(21)">', false],
  ['<marquee onstart="__spy(22)">x</marquee>', false],
  ['<svg><a><animate attributeName="href" values="x;javascript:__spy(23)" begin="0s" fill="freeze"/><text y="20">x</text></a></svg>', false],
  ['<img src=x onerror="__spy(27)"/><b>kept</b>', true],
];

// Links and handlers that need a click.
const clicky = [
  '<a href="javascript:__spy(101)">a</a>',
  '<a href="  JaVaScRiPt:__spy(102)">a</a>',
  '<a href="java\tscript:__spy(103)">a</a>',
  '<a href="&#x6A;avascript&colon;__spy(104)">a</a>',
  '<a href="\u0001javascript:__spy(105)">a</a>',
  '<svg width="50" height="30"><a href="javascript:__spy(106)"><text y="20">svg</text></a></svg>',
  '<svg width="50" height="30"><a xlink:href="javascript:__spy(107)"><text y="20">xl</text></a></svg>',
  '<div onclick="__spy(111)">click me</div><form action="javascript:__spy(109)"><button formaction="javascript:__spy(110)">b</button></form>',
];

// Nothing dangerous is left anywhere under `sel`, template contents included.
const leftovers = (page, sel) => page.$eval(sel, (root) => {
  const bad = [];
  const walk = (r) => {
    for (const el of r.querySelectorAll('*')) {
      if (['script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'meta', 'base'].includes(el.localName)) bad.push(el.localName);
      for (const a of el.attributes) {
        if (/^on/i.test(a.name) || /javascript:/i.test(a.value.replace(/[\s\u0000-\u001f]/g, ''))) bad.push(`${el.localName}[${a.name}]`);
      }
      if (el.localName === 'template') walk(el.content);
    }
  };
  walk(root);
  return bad;
});

async function settle(page) {
  await page.waitForFunction(() => [...document.querySelectorAll('.text-reader img')].every((i) => i.complete));
  await page.waitForTimeout(250);
}

test('control: the live payloads do run when inserted unsanitised', async () => {
  const page = await browser.context.newPage();
  await page.setContent('<body><div id="d"></div></body>');
  for (const [html, live] of hostile.filter(([, live]) => live)) {
    const ran = await page.evaluate(async (h) => {
      window.__hit = [];
      window.__spy = (n) => window.__hit.push(n);
      const d = document.getElementById('d');
      d.textContent = '';
      d.appendChild(document.createRange().createContextualFragment(h));
      await new Promise((r) => setTimeout(r, 400));
      return window.__hit.length;
    }, html);
    assert.ok(ran > 0, `${html} should run unsanitised (${live})`);
  }
  await page.close();
});

test('chapter text: no hostile payload runs, dangerous parts go, other markup stays', async () => {
  const items = [...hostile.map(([h]) => h), clicky.join(''), '<img name="createElement" src="x"><form name="getElementById"></form><p id="keep" class="c" style="color: red">ok <a href="https://example.org/">link</a></p>'];
  const { page, s } = await openApp(browser, { novels: [novel(1)] });
  await page.evaluate(() => { window.__hit = []; window.__spy = (n) => window.__hit.push(n); });
  await page.click('.novel-card');
  await answer(page, s, 'fetch_novel_chapters', items.map((_, i) => chapter(i + 1)));
  await queue(page, 'fetch_chapter_content', items.map((h) => ({ ok: true, value: content(h) })));
  await page.click('.chapter-info-section >> nth=0');
  for (let i = 0; i < items.length; i++) {
    await page.waitForFunction((t) => document.querySelector('.reader-title')?.textContent === t &&
      document.querySelector('.text-reader'), `Глава ${i + 1}`);
    await settle(page);
    assert.deepEqual(await leftovers(page, '.text-reader'), [], items[i]);
    if (items[i] === clicky.join('')) {
      for (const el of await page.$$('.text-reader a, .text-reader div[class=""], .text-reader div:not([class])')) await el.click();
      // Forms go (a submitted one would replace the app's page); their controls stay, inert.
      assert.equal(await page.$('.text-reader form'), null);
      assert.equal(await page.$eval('.text-reader button', (b) => b.hasAttribute('formaction')), false);
      await shot(page, 'reader-sanitised');
    }
    if (items[i].includes('<b>kept</b>')) assert.equal(await page.textContent('.text-reader b'), 'kept');
    if (items[i].includes('<template>')) {
      assert.equal(await page.$eval('.text-reader template', (t) => t.content.querySelector('img').hasAttribute('onerror')), false);
    }
    if (i < items.length - 1) await page.click('.nav-btn >> nth=1');
  }
  // The last item: names that would shadow document methods are dropped, the rest stays.
  assert.deepEqual(await page.$eval('.text-reader img', (e) => e.getAttributeNames()), ['src']);
  assert.equal(await page.$('.text-reader form'), null);
  assert.deepEqual(await page.$eval('#keep', (e) => [e.className, e.getAttribute('style'), e.querySelector('a').getAttribute('href')]),
    ['c', 'color: red', 'https://example.org/']);
  assert.deepEqual(await page.evaluate(() => [typeof document.createElement, typeof document.getElementById]),
    ['function', 'function']);
  // The UI still builds: back to the detail page.
  await page.click('.back-btn');
  await page.waitForSelector('.novel-detail-view');
  assert.deepEqual(await page.evaluate(() => window.__hit), []);
  await page.done();
});

test('local HTML and text files are sanitised the same way', async () => {
  const { page, s } = await openApp(browser);
  await page.evaluate(() => { window.__hit = []; window.__spy = (n) => window.__hit.push(n); });
  const html = `<html><head><script>__spy(201)</script><base href="https://example.org/"></head>
<body onload="__spy(202)"><h2>Глава</h2><p>Текст <img src=x onerror="__spy(203)"></p>
<iframe srcdoc="<script>parent.__spy(204)</script>"></iframe><a href="javascript:__spy(205)">ссылка</a></body></html>`;
  for (const [format, text] of [['html', html], ['txt', hostile.map(([h]) => h).join('\n')]]) {
    if (await page.$('.catalog-view')) await page.click('.local-file-btn');
    await page.waitForSelector('.local-file-view');
    await page.click('.pick-file-btn');
    await answer(page, s, 'pick_file', `/t/x.${format}`);
    await answer(page, s, 'open_file', { id: null, title: 't', author: 'a', cover_image: null, page_count: 1, format });
    await page.click('.start-reading-btn');
    await answer(page, s, 'read_text_file', text);
    await page.waitForSelector('.text-reader');
    await settle(page);
    assert.deepEqual(await leftovers(page, '.text-reader'), [], format);
    if (format === 'html') {
      assert.equal(await page.textContent('.text-reader h2'), 'Глава');
      await page.click('.text-reader a');
      await shot(page, 'local-reader-html');
    } else {
      assert.equal(await page.textContent('.text-reader > div > p:first-child'), '');  // the script is gone
    }
    await page.click('.back-btn');
  }
  assert.deepEqual(await page.evaluate(() => window.__hit), []);
  await page.done();
});

// Markup is never shown uncleaned: without the sanitiser (the module started without the loader
// that hands it over) every view that shows markup says it failed, instead of showing it or
// staying on its loading text.
test('without the sanitiser the views show their error state, never the markup', async () => {
  const bare = await startBrowser({ withoutSanitiser: true });
  try {
    const markup = '<p>Текст</p><img src=x onerror="__spy(301)">';
    const { page, s } = await openApp(bare, { novels: [novel(1)] });
    await page.evaluate(() => { window.__hit = []; window.__spy = (n) => window.__hit.push(n); });
    await page.click('.novel-card');
    await answer(page, s, 'fetch_novel_chapters', [chapter(1)]);
    await page.click('.chapter-info-section');
    await answer(page, s, 'fetch_chapter_content', content(markup));
    await page.waitForSelector('.reader-content > .error');
    assert.equal(await page.textContent('.reader-content'), 'Failed to load chapter');
    for (const back of ['.reader-view .back-btn', '.novel-detail-view .back-btn']) await page.click(back);
    for (const [format, command, prefix] of [['html', 'read_text_file', 'Ошибка чтения: '],
      ['epub', 'read_epub_chapter', 'Ошибка чтения EPUB: ']]) {
      if (await page.$('.catalog-view')) await page.click('.local-file-btn');
      await page.click('.pick-file-btn');
      await answer(page, s, 'pick_file', `/t/x.${format}`);
      await answer(page, s, 'open_file', { id: null, title: 't', author: 'a', cover_image: null, page_count: 1, format });
      await page.click('.start-reading-btn');
      await answer(page, s, command, format === 'epub' ? { title: 't', content: markup } : markup);
      await page.waitForSelector('.reader-content > .error');
      assert.equal(await page.textContent('.reader-content .error p'), `${prefix}the HTML sanitiser is not loaded`);
      assert.equal(await page.$('.text-reader'), null);
      await page.click('.back-btn');
    }
    await page.waitForTimeout(300);
    assert.deepEqual(await page.evaluate(() => window.__hit), []);
    await page.done();
  } finally {
    await bare.close();
  }
});
