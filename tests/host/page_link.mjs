// The end-to-end test's hand on the app's page, through the debugging port that the test's
// browser wrapper opens (the product never opens one).
//
//   node page_link.mjs PORT cover ADDRESS    covers the page with a "_blank" link to ADDRESS
//   node page_link.mjs PORT location ADDRESS  succeeds when the page is at ADDRESS
//   node page_link.mjs PORT field              prints where the page's first text field is, as
//                                              "x y" in the window (its middle)
//   node page_link.mjs PORT count              counts the page's keydown and contextmenu events
//                                              from now on (in window.__seen)
//   node page_link.mjs PORT seen N             succeeds once the page has seen N of them
//   node page_link.mjs PORT closed ADDRESS     opens ADDRESS in a window of its own and succeeds
//                                              once the host has closed it, so that the browser
//                                              has a closed page to reopen
//   node page_link.mjs PORT created            prints "watching", then every page the browser
//                                              opens from now on ("page ADDRESS"), until ended
import { chromium } from 'playwright-core';

const [port, action, address] = process.argv.slice(2);
const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 20_000 });
try {
  const page = browser
    .contexts()
    .flatMap((context) => context.pages())
    .find((candidate) => candidate.url().startsWith('http://tolvany.localhost/'));
  if (!page) throw new Error('the app page is not open');
  if (action === 'cover') {
    await page.waitForLoadState('load');
    await page.evaluate((href) => {
      const link = document.createElement('a');
      link.href = href;
      link.target = '_blank';
      link.textContent = 'open';
      link.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#fff';
      document.body.append(link);
    }, address);
  } else if (action === 'location') {
    const now = await page.evaluate(() => location.href);
    if (now !== address) throw new Error(`the page is at ${now}`);
  } else if (action === 'field') {
    await page.waitForSelector('input');
    const where = await page.evaluate(() => {
      const box = document.querySelector('input').getBoundingClientRect();
      return [box.x + box.width / 2, box.y + box.height / 2];
    });
    console.log(where.map(Math.round).join(' '));
  } else if (action === 'count') {
    await page.evaluate(() => {
      window.__seen = 0;
      for (const type of ['keydown', 'contextmenu']) addEventListener(type, () => window.__seen++);
    });
  } else if (action === 'seen') {
    await page.waitForFunction((count) => window.__seen >= count, Number(address), {
      timeout: 10_000,
    });
  } else if (action === 'closed') {
    const session = await browser.newBrowserCDPSession();
    const gone = new Set();
    session.on('Target.targetDestroyed', ({ targetId }) => gone.add(targetId));
    await session.send('Target.setDiscoverTargets', { discover: true });
    const { targetId } = await session.send('Target.createTarget', {
      url: address,
      newWindow: true,
    });
    for (let tries = 100; !gone.has(targetId); tries--) {
      if (tries === 0) throw new Error('the host did not close the window');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  } else if (action === 'created') {
    const session = await browser.newBrowserCDPSession();
    let watching = false;
    session.on('Target.targetCreated', ({ targetInfo }) => {
      if (watching && targetInfo.type === 'page') console.log(`page ${targetInfo.url}`);
    });
    // The pages open already are announced before the answer; only later ones are printed.
    await session.send('Target.setDiscoverTargets', { discover: true });
    watching = true;
    console.log('watching');
    await new Promise((resolve) => browser.on('disconnected', resolve));
  } else {
    throw new Error(`unknown action ${action}`);
  }
} finally {
  // Only the test's connection ends; the browser stays with the app.
  await browser.close();
}
