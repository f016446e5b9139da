#!/usr/bin/env node
// page_test.js PAGE --rows N [--expect 'QUERY=NAME,NAME...']... [--chromium PATH]
//
// Opens an exported catalogue page from file:// in headless Chromium with every other request
// refused, and checks it as a user sees it: N card rows at first; after typing each QUERY into
// the search box, exactly the rows of those names (none when the list after "=" is empty) and
// the count beside the box; after the box is cleared, all N rows again.
// Exit 0 when every check holds, 1 when one fails, 77 when there is no Chromium to run.
'use strict';

const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');

const kSkip = 77;
// A filter may wait for a pause in typing; a row set that has not settled by then is wrong.
const kSettleMs = 3000;

function usage(message) {
  console.error(`page_test: ${message}`);
  console.error("usage: page_test.js PAGE --rows N [--expect 'QUERY=NAME,...']... [--chromium PATH]");
  process.exit(2);
}

function parseArguments(argv) {
  const options = { page: null, rows: null, expect: [], chromium: process.env.TOVIK_CHROMIUM };
  for (let i = 0; i < argv.length; ++i) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) usage(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--rows') {
      options.rows = Number(value());
      if (!Number.isInteger(options.rows) || options.rows < 0) usage('--rows takes a count');
    } else if (arg === '--expect') {
      const text = value();
      // DOS names hold no "=", a query may.
      const cut = text.lastIndexOf('=');
      if (cut <= 0) usage(`--expect ${text}: QUERY=NAMES`);
      const names = text.slice(cut + 1);
      options.expect.push({
        query: text.slice(0, cut),
        names: names === '' ? [] : names.split(','),
      });
    } else if (arg === '--chromium') {
      options.chromium = value();
    } else if (arg.startsWith('--')) {
      usage(`unknown option ${arg}`);
    } else if (options.page === null) {
      options.page = arg;
    } else {
      usage(`one page only, not also ${arg}`);
    }
  }
  if (options.page === null || options.rows === null) usage('PAGE and --rows are needed');
  return options;
}

// Debian's /usr/bin/chromium is a shell wrapper; the binary behind it takes the options as given.
function findChromium(given) {
  const candidates = given ? [given] : ['/usr/lib/chromium/chromium', '/usr/bin/chromium',
                                        '/usr/bin/chromium-browser'];
  return candidates.find((file) => {
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

// The visible card rows, each as its text; a row hidden by the attribute or by style is out.
async function shownRows(page) {
  return page.$$eval('tr.card', (rows) =>
    rows.filter((row) => !row.hidden && row.offsetParent !== null).map((row) => row.innerText));
}

async function shownCount(page) {
  return page.$eval('#shown', (span) => span.textContent.trim());
}

function sameRows(rowTexts, names) {
  if (rowTexts.length !== names.length) return false;
  // Each name on a row of its own: a name that is part of another ("GAME.LZH" of a member
  // "GAME.LZH.BAK") still needs a row of its own.
  const left = [...rowTexts];
  for (const name of names) {
    const at = left.findIndex((text) => text.includes(name));
    if (at < 0) return false;
    left.splice(at, 1);
  }
  return true;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const executablePath = findChromium(options.chromium);
  if (!executablePath) {
    console.log('page_test: skipped, no Chromium (set TOVIK_CHROMIUM or install chromium)');
    process.exit(kSkip);
  }
  let playwright;
  try {
    playwright = require('playwright-core');
  } catch {
    console.log('page_test: skipped, playwright-core is not installed (npm ci in tests/browser)');
    process.exit(kSkip);
  }
  const pageFile = path.resolve(options.page);
  if (!fs.existsSync(pageFile)) usage(`${options.page}: no such file`);
  const pageUrl = pathToFileURL(pageFile).href;

  const failures = [];
  const fail = (message) => {
    failures.push(message);
    console.log(`FAIL: ${message}`);
  };

  const browser = await playwright.chromium.launch({ executablePath, headless: true });
  try {
    const context = await browser.newContext({ offline: true });
    // The page alone may load: anything else, even a file beside it, means it is not whole.
    const refused = [];
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (url === pageUrl) return route.continue();
      refused.push(url);
      return route.abort('blockedbyclient');
    });
    await context.routeWebSocket(/.*/, (socket) => {
      refused.push(socket.url());
      socket.close();
    });
    const page = await context.newPage();
    page.on('pageerror', (error) => fail(`script error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') fail(`console error: ${message.text()}`);
    });
    await page.goto(pageUrl, { waitUntil: 'load' });

    // Waits until the rows and the count are those expected (all rows when `want` is null);
    // false, with what is there, when they do not come. Later checks would only repeat it.
    const settle = async (what, want) => {
      const deadline = Date.now() + kSettleMs;
      let rows = [];
      let count = '';
      for (;;) {
        rows = await shownRows(page);
        count = await shownCount(page).catch(() => null);
        const rowsRight = want === null ? rows.length === options.rows : sameRows(rows, want);
        const expectedCount = want === null ? options.rows : want.length;
        if (rowsRight && count === String(expectedCount)) return true;
        if (Date.now() > deadline) break;
        await page.waitForTimeout(50);
      }
      const expected = want === null ? `${options.rows} rows` : `rows [${want.join(', ')}]`;
      fail(`${what}: expected ${expected}, #shown ${want === null ? options.rows : want.length}; ` +
           `got ${rows.length} rows [${rows.map((r) => r.split(/\s+/).join(' ')).join(' | ')}], ` +
           `#shown ${count === null ? 'missing' : JSON.stringify(count)}`);
      return false;
    };

    const search = page.locator('#search');
    const clear = async () => {
      await search.click();
      await page.keyboard.press('ControlOrMeta+A');
      await page.keyboard.press('Backspace');
    };
    const checkSearches = async () => {
      if (!(await settle('at first', null))) return;
      if ((await search.count()) !== 1) return fail('no single #search box');
      for (const { query, names } of options.expect) {
        await clear();
        // Typed key by key, as a user types: a filter that acts on the last key only is wrong.
        await search.pressSequentially(query);
        if (!(await settle(`after typing "${query}"`, names))) return;
      }
      await clear();
      await settle('after clearing the search box', null);
    };
    await checkSearches();
    if (refused.length > 0) fail(`the page asked for ${refused.join(', ')}`);
  } finally {
    await browser.close();
  }
  if (failures.length > 0) {
    console.log(`page_test: ${failures.length} check(s) failed for ${options.page}`);
    process.exit(1);
  }
  console.log(`page_test: ${options.page}: ${options.rows} rows, ` +
              `${options.expect.length} searches, nothing fetched`);
}

main().catch((error) => {
  console.error(`page_test: ${error.stack || error}`);
  process.exit(1);
});
