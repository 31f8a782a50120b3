// Browser check of the viewer page: starts plenix-viewer, loads its page in headless
// Chromium, and checks the robot, a slider, a frame button and a screenshot.
// Exit codes: 0 passed, 1 failed, 77 skipped (no Chromium).
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const CHROMIUM = '/usr/bin/chromium';
const OVERALL_TIMEOUT_MS = 240000;
const STEP_TIMEOUT_MS = 90000;

function parseArgs(argv) {
  const args = {};
  for (let i = 2; i < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1];
  for (const key of ['viewer', 'web', 'urdf', 'screenshot']) {
    if (!args[key]) throw new Error(`missing --${key}`);
  }
  return args;
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// Starts the viewer on any free port and resolves with its link.
function startViewer(viewerPath, urdf) {
  const child = spawn(viewerPath, ['--urdf-path', urdf], {
    env: { ...process.env, PLENIX_VIEWER_PORT: '0', PLENIX_NO_BROWSER: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (d) => { output.stdout += d; });
  child.stderr.on('data', (d) => { output.stderr += d; });
  const link = new Promise((resolve, reject) => {
    const onData = () => {
      const match = output.stdout.replace(/\x1b\[[0-9;]*m/g, '').match(/OPEN THE FOLLOWING LINK IN YOUR BROWSER: (\S+)/);
      if (match) resolve(match[1]);
    };
    child.stdout.on('data', onData);
    child.on('exit', (code) => reject(new Error(`viewer exited early (${code}): ${output.stderr}`)));
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, link, exited, output };
}

function linkNamesOf(urdfText) {
  return [...urdfText.matchAll(/<link\s+name="([^"]+)"/g)].map((m) => m[1]);
}

async function waitFor(page, fn, arg, what) {
  try {
    await page.waitForFunction(fn, arg, { timeout: STEP_TIMEOUT_MS, polling: 100 });
  } catch (error) {
    throw new Error(`timed out waiting for ${what}`);
  }
}

async function openFolder(page, title) {
  const button = page.locator('.lil-title', { hasText: title }).first();
  if ((await button.getAttribute('aria-expanded')) !== 'true') await button.click();
}

async function run(args, cleanup) {
  const require = createRequire(path.join(path.resolve(args.web), 'package.json'));
  const { chromium } = require('playwright-core');
  const urdfText = fs.readFileSync(args.urdf, 'utf8');
  const expectedLinks = linkNamesOf(urdfText);
  check(expectedLinks.length > 0, 'no links in the URDF');

  const viewer = startViewer(args.viewer, args.urdf);
  cleanup.viewer = viewer;
  const url = await viewer.link;

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'plenix-viewer-chromium-'));
  cleanup.profile = profile;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1024, height: 700 },
    args: ['--no-sandbox', '--disable-gpu', '--enable-unsafe-swiftshader', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-dev-shm-usage'],
  });
  cleanup.context = context;
  const page = context.pages()[0] || await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });

  await page.goto(url);
  await waitFor(page, () => window.plenixViewer && window.plenixViewer.ready, null, 'the page to be ready');

  // Every link of the URDF is in the scene with all its geometry loaded.
  const links = await page.evaluate(() => window.plenixViewer.links());
  check(JSON.stringify(links.map((l) => l.name)) === JSON.stringify(expectedLinks),
    `scene links differ from the URDF: ${links.map((l) => l.name).join(',')}`);
  const withGeometry = links.filter((l) => l.geometries > 0);
  check(withGeometry.length > 0, 'no link has geometry');
  for (const link of withGeometry) {
    check(link.loaded === link.geometries && link.meshes >= link.geometries,
      `link ${link.name}: ${link.loaded}/${link.geometries} geometries loaded, ${link.meshes} meshes`);
  }
  const nodes = await page.evaluate(() => window.plenixViewer.nodes().map((n) => n.path));
  for (const p of ['/grid', '/ground', '/light1', '/light2', '/robot']) check(nodes.includes(p), `node ${p} missing`);

  // Moving a joint slider moves the robot.
  const gui = await page.evaluate(() => window.plenixViewer.gui());
  const jointFolder = gui.find((w) => w.kind === 'folder' && w.label === 'Joint Control');
  check(jointFolder, 'no Joint Control folder');
  const sliders = gui.filter((w) => w.parent === jointFolder.id && w.kind === 'slider');
  check(sliders.length > 0, 'no joint sliders');
  const slider = sliders.find((s) => s.max - s.min > 0.5) || sliders[0];
  const target = Math.round((slider.value + (slider.max - slider.value) * 0.6) * 1000) / 1000;
  const before = JSON.stringify(links.map((l) => [l.position, l.quaternion]));
  await openFolder(page, 'Joint Control');
  const input = page.locator(`[data-widget-id="${slider.id}"] input`).first();
  await input.fill(String(target));
  await input.press('Enter');
  await waitFor(page, (old) => JSON.stringify(window.plenixViewer.links().map((l) => [l.position, l.quaternion])) !== old,
    before, `the robot to move after slider ${slider.label}`);
  const state = await (await fetch(`${url}/state`)).json();
  const stored = state.gui.find((w) => w.id === slider.id).value;
  check(Math.abs(stored - target) < 1e-6, `server holds ${stored} for ${slider.label}, expected ${target}`);

  // A frame button shows that link's axes.
  const frameLink = expectedLinks.includes('L_ee') ? 'L_ee' : expectedLinks[expectedLinks.length - 1];
  await openFolder(page, 'Coordinate Frames');
  await page.locator('.lil-function button', { hasText: new RegExp(`^${frameLink}$`) }).first().click();
  await waitFor(page, (p) => window.plenixViewer.nodes().some((n) => n.path === p), `/${frameLink}_frame`,
    `the frame of ${frameLink}`);

  // The rendered picture is not blank.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const png = await page.screenshot({ path: args.screenshot });
  const colours = await page.evaluate(async (b64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${b64}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(image, 0, 0);
    const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4 * 7) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    return seen.size;
  }, png.toString('base64'));
  check(colours >= 32, `screenshot looks blank (${colours} colours)`);

  const errors = await page.evaluate(() => window.plenixViewer.errors());
  check(errors.length === 0, `page reported errors: ${errors.join('; ')}`);
  check(pageErrors.length === 0, `page errors: ${pageErrors.join('; ')}`);

  await context.close();
  cleanup.context = null;

  // Ctrl-C ends the viewer cleanly.
  viewer.child.kill('SIGINT');
  const { code } = await viewer.exited;
  cleanup.viewer = null;
  check(code === 0, `viewer exited with ${code}`);
  check(viewer.output.stdout.includes('Shutting down visualizer...'), 'no shutdown message');
  console.log(`ok: ${links.length} links, slider ${slider.label} -> ${target}, frame ${frameLink}, ${colours} colours`);
}

async function main() {
  const args = parseArgs(process.argv);
  if (!fs.existsSync(CHROMIUM)) {
    console.log(`${CHROMIUM} not found; skipping the browser check`);
    process.exit(77);
  }
  const cleanup = {};
  const finish = async (code) => {
    if (cleanup.context) await cleanup.context.close().catch(() => {});
    if (cleanup.viewer) cleanup.viewer.child.kill('SIGKILL');
    if (cleanup.profile) fs.rmSync(cleanup.profile, { recursive: true, force: true });
    process.exit(code);
  };
  const timer = setTimeout(() => {
    console.error('browser check timed out');
    finish(1);
  }, OVERALL_TIMEOUT_MS);
  try {
    await run(args, cleanup);
    clearTimeout(timer);
    await finish(0);
  } catch (error) {
    console.error(`FAILED: ${error.message}`);
    if (cleanup.viewer) console.error(`viewer stderr: ${cleanup.viewer.output.stderr}`);
    clearTimeout(timer);
    await finish(1);
  }
}

main();
