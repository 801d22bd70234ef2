// Driving the studio page that `segue demo` writes (studio.html) through
// its test contract, window.segueStudio: shared by its test and the bench
// that times its export.

// Opens `url` in `page` and waits until the studio is ready; throws with
// the page's status line when it does not become so.
export async function openStudio(page, url) {
  await page.goto(url, { waitUntil: 'load', timeout: 60000 });
  await page.waitForFunction(() => document.body.dataset.studio !== undefined, { timeout: 60000, polling: 100 });
  const state = await page.evaluate(() => document.body.dataset.studio);
  if (state !== 'ready') throw new Error(`data-studio is ${state}: ${await page.evaluate(() => document.getElementById('status').textContent)}`);
}

// Loads the clips at the paths `files`, in order, as Files from a hidden
// file input; resolves to segueStudio.load's description of the edit.
export async function loadClips(page, files) {
  await page.evaluate(() => {
    document.getElementById('test-files')?.remove();
    const input = Object.assign(document.createElement('input'), { type: 'file', multiple: true, id: 'test-files' });
    input.hidden = true;
    document.body.append(input);
  });
  const input = await page.$('#test-files');
  await input.uploadFile(...files);
  return page.evaluate(() => window.segueStudio.load([...document.getElementById('test-files').files]));
}
