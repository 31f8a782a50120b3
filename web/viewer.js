// Browser side of the plenix scene server: a z-up three.js scene and a lil-gui panel
// kept in step with the server through its event stream.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { createNode, applyPoses, disposeObject } from './scene_objects.js';
import { GuiPanel } from './gui_panel.js';

THREE.Object3D.DEFAULT_UP.set(0, 0, 1);

const container = document.getElementById('viewport');
const statusLine = document.getElementById('status');
const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(window.devicePixelRatio);
container.appendChild(renderer.domElement);

const scene = new THREE.Scene();
scene.add(new THREE.HemisphereLight(0xffffff, 0x444444, 0.8));
const camera = new THREE.PerspectiveCamera(50, 1, 0.01, 200);
camera.position.set(2.2, -2.2, 1.8);
const controls = new OrbitControls(camera, renderer.domElement);
controls.target.set(0, 0, 0.7);
controls.update();

const nodes = new Map();  // path -> Object3D
const state = { ready: false, snapshots: 0, errors: [] };
let needsRender = true;

const context = {
  pending: [],
  errors: state.errors,
  lineMaterials: new Set(),
  resolution: new THREE.Vector2(1, 1),
  changed: () => { needsRender = true; },
};

const gui = new GuiPanel((message) => { state.errors.push(message); });

function setTheme(dark) {
  document.body.classList.toggle('theme-dark', dark);
  document.body.classList.toggle('theme-light', !dark);
  scene.background = new THREE.Color(dark ? 0x1b1c1f : 0xf2f2f2);
  needsRender = true;
}

function removeNode(path) {
  const object = nodes.get(path);
  if (!object) return;
  scene.remove(object);
  disposeObject(object, context);
  nodes.delete(path);
}

function putNode(node) {
  removeNode(node.path);
  const object = createNode(node, context);
  if (!object) return;
  scene.add(object);
  nodes.set(node.path, object);
}

async function settle() {
  // Wait for every mesh requested so far, including ones requested while waiting.
  while (context.pending.length > 0) {
    const batch = context.pending.splice(0);
    await Promise.all(batch);
  }
}

function applySnapshot(message) {
  for (const path of [...nodes.keys()]) removeNode(path);
  gui.clientId = message.client_id || 0;
  setTheme(message.dark);
  for (const node of message.nodes) putNode(node);
  gui.reset(message.gui);
  state.snapshots += 1;
  const generation = state.snapshots;
  settle().then(() => {
    if (generation !== state.snapshots) return;
    state.ready = true;
    statusLine.textContent = 'Connected';
    needsRender = true;
  });
}

const handlers = {
  snapshot: applySnapshot,
  theme: (m) => setTheme(m.dark),
  node: (m) => putNode(m.node),
  remove_node: (m) => removeNode(m.path),
  poses: (m) => { const o = nodes.get(m.path); if (o) applyPoses(o, m.poses); },
  gui_add: (m) => gui.add(m.widget),
  gui_remove: (m) => gui.remove(m.id),
  gui_value: (m) => gui.setValue(m.id, m.value, m.origin),
};

function connect() {
  const events = new EventSource('/events');
  events.onmessage = (event) => {
    let message;
    try {
      message = JSON.parse(event.data);
    } catch (error) {
      state.errors.push(`Bad message: ${error.message}`);
      return;
    }
    const handle = handlers[message.type];
    if (handle) handle(message); else state.errors.push(`Unknown message type '${message.type}'`);
    needsRender = true;
  };
  events.onerror = () => {
    state.ready = false;
    statusLine.textContent = 'Disconnected, retrying...';
  };
}

function resize() {
  const width = container.clientWidth || window.innerWidth;
  const height = container.clientHeight || window.innerHeight;
  renderer.setSize(width, height);
  camera.aspect = width / Math.max(1, height);
  camera.updateProjectionMatrix();
  context.resolution.set(width, height);
  for (const m of context.lineMaterials) m.resolution.set(width, height);
  needsRender = true;
}

// Renders only after a change, to keep idle pages cheap.
function loop() {
  requestAnimationFrame(loop);
  if (!needsRender) return;
  needsRender = false;
  renderer.render(scene, camera);
  state.frames = (state.frames || 0) + 1;
}

function linkInfo(path) {
  const object = nodes.get(path);
  if (!object || !object.userData.links) return [];
  return object.userData.links.map((link) => ({
    name: link.name,
    geometries: link.children.length,
    loaded: link.children.filter((h) => h.userData.loaded).length,
    meshes: (() => { let n = 0; link.traverse((o) => { if (o.isMesh) n += 1; }); return n; })(),
    position: link.position.toArray(),
    quaternion: link.quaternion.toArray(),
  }));
}

// Read-only view of the page for automated browser checks.
window.plenixViewer = Object.freeze({
  get ready() { return state.ready; },
  get frames() { return state.frames || 0; },
  errors: () => [...state.errors],
  nodes: () => [...nodes.entries()].map(([path, o]) => ({
    path, kind: o.userData.kind, position: o.position.toArray(),
  })),
  gui: () => gui.list(),
  links: (path = '/robot') => linkInfo(path),
  theme: () => (document.body.classList.contains('theme-dark') ? 'dark' : 'light'),
});

controls.addEventListener('change', () => { needsRender = true; });
window.addEventListener('resize', resize);
resize();
loop();
connect();
