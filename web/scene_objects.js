// Builds three.js objects from the scene server's node messages.
import * as THREE from 'three';
import { STLLoader } from 'three/addons/loaders/STLLoader.js';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { ColladaLoader } from 'three/addons/loaders/ColladaLoader.js';
import { LineSegments2 } from 'three/addons/lines/LineSegments2.js';
import { LineSegmentsGeometry } from 'three/addons/lines/LineSegmentsGeometry.js';
import { LineMaterial } from 'three/addons/lines/LineMaterial.js';

const DEFAULT_MESH_COLOR = 0xb0b4ba;

// Colours arrive as sRGB values.
function rgb255(c) {
  return new THREE.Color().setRGB(c[0] / 255, c[1] / 255, c[2] / 255, THREE.SRGBColorSpace);
}

function setPose(object, position, wxyz) {
  object.position.set(position[0], position[1], position[2]);
  if (wxyz) object.quaternion.set(wxyz[1], wxyz[2], wxyz[3], wxyz[0]);
}

// Material from an [r, g, b, a] colour in 0..1, or the default colour.
function surfaceMaterial(rgba) {
  if (!rgba) return new THREE.MeshStandardMaterial({ color: DEFAULT_MESH_COLOR, roughness: 0.6 });
  const material = new THREE.MeshStandardMaterial({
    color: new THREE.Color().setRGB(rgba[0], rgba[1], rgba[2], THREE.SRGBColorSpace),
    roughness: 0.6,
  });
  if (rgba[3] < 1) {
    material.transparent = true;
    material.opacity = rgba[3];
    material.depthWrite = false;
  }
  return material;
}

function grid(node) {
  const helper = new THREE.GridHelper(node.width, Math.max(1, Math.round(node.width)), 0x888888, 0x555555);
  helper.rotation.x = Math.PI / 2;  // the helper lies in x-z; the scene is z-up
  helper.scale.z = node.height / node.width;
  const group = new THREE.Group();
  group.add(helper);
  group.position.fromArray(node.position);
  return group;
}

function box(node) {
  const d = node.dimensions;
  const mesh = new THREE.Mesh(
    new THREE.BoxGeometry(d[0], d[1], d[2]),
    new THREE.MeshStandardMaterial({ color: rgb255(node.color), roughness: 0.9 }));
  mesh.position.fromArray(node.position);
  return mesh;
}

function pointLight(node) {
  const light = new THREE.PointLight(rgb255(node.color), node.intensity, 0, 0);
  light.castShadow = !!node.cast_shadow;
  light.position.fromArray(node.position);
  return light;
}

function frame(node) {
  const group = new THREE.Group();
  const length = node.axes_length;
  const radius = node.axes_radius;
  const axes = [
    [0xff0000, new THREE.Euler(0, 0, -Math.PI / 2), [length / 2, 0, 0]],
    [0x00ff00, new THREE.Euler(0, 0, 0), [0, length / 2, 0]],
    [0x0000ff, new THREE.Euler(Math.PI / 2, 0, 0), [0, 0, length / 2]],
  ];
  for (const [color, rotation, offset] of axes) {
    const axis = new THREE.Mesh(
      new THREE.CylinderGeometry(radius, radius, length, 12),
      new THREE.MeshBasicMaterial({ color }));
    axis.rotation.copy(rotation);
    axis.position.fromArray(offset);
    group.add(axis);
  }
  setPose(group, node.position, node.wxyz);
  return group;
}

function lineSegments(node, context) {
  const flat = [];
  for (const [a, b] of node.points) flat.push(...a, ...b);
  const geometry = new LineSegmentsGeometry();
  geometry.setPositions(flat);
  const material = new LineMaterial({ color: rgb255(node.color), linewidth: node.line_width });
  material.resolution.copy(context.resolution);
  context.lineMaterials.add(material);
  return new LineSegments2(geometry, material);
}

// Primitive along the URDF's conventions (cylinders and capsules along z).
function primitive(geometry) {
  switch (geometry.type) {
    case 'box': return new THREE.BoxGeometry(...geometry.size);
    case 'sphere': return new THREE.SphereGeometry(geometry.radius, 24, 16);
    case 'cylinder':
      return new THREE.CylinderGeometry(geometry.radius, geometry.radius, geometry.length, 24)
        .rotateX(Math.PI / 2);
    case 'capsule':
      return new THREE.CapsuleGeometry(geometry.radius, geometry.length, 8, 16).rotateX(Math.PI / 2);
    default: return null;
  }
}

function loadMesh(geometry, rgba, holder, context) {
  const url = geometry.url;
  const format = geometry.format;
  const done = (object) => {
    object.scale.fromArray(geometry.scale);
    holder.add(object);
    holder.userData.loaded = true;
    context.changed();
  };
  const promise = new Promise((resolve) => {
    const fail = (error) => {
      context.errors.push(`Could not load ${url}: ${error && error.message ? error.message : error}`);
      resolve();
    };
    if (format === 'stl') {
      new STLLoader().load(url, (g) => { g.computeVertexNormals(); done(new THREE.Mesh(g, surfaceMaterial(rgba))); resolve(); },
        undefined, fail);
    } else if (format === 'obj') {
      new OBJLoader().load(url, (group) => {
        group.traverse((o) => { if (o.isMesh) o.material = surfaceMaterial(rgba); });
        done(group); resolve();
      }, undefined, fail);
    } else if (format === 'dae') {
      new ColladaLoader().load(url, (collada) => {
        const scene = collada.scene;
        // Collada files bring their own up axis; URDF meshes are in link coordinates.
        scene.rotation.set(0, 0, 0);
        if (rgba) scene.traverse((o) => { if (o.isMesh) o.material = surfaceMaterial(rgba); });
        done(scene); resolve();
      }, undefined, fail);
    } else {
      fail(new Error(`unsupported mesh format '${format}'`));
    }
  });
  context.pending.push(promise);
}

function robot(node, context) {
  const group = new THREE.Group();
  group.userData.links = [];
  for (const link of node.links) {
    const linkGroup = new THREE.Group();
    linkGroup.name = link.name;
    for (const item of link.geometries) {
      const holder = new THREE.Group();
      holder.userData.geometry = item.geometry.type;
      setPose(holder, item.position, item.wxyz);
      const shape = primitive(item.geometry);
      if (shape) {
        holder.add(new THREE.Mesh(shape, surfaceMaterial(item.color)));
        holder.userData.loaded = true;
      } else if (item.geometry.type === 'mesh') {
        loadMesh(item.geometry, item.color, holder, context);
      }
      linkGroup.add(holder);
    }
    group.add(linkGroup);
    group.userData.links.push(linkGroup);
  }
  if (node.poses) applyPoses(group, node.poses);
  return group;
}

export function applyPoses(group, poses) {
  const links = group.userData.links || [];
  const n = Math.min(links.length, poses.length);
  for (let i = 0; i < n; ++i) {
    const p = poses[i];
    links[i].position.set(p[0], p[1], p[2]);
    links[i].quaternion.set(p[4], p[5], p[6], p[3]);
  }
}

const BUILDERS = {
  grid, box, point_light: pointLight, frame, line_segments: lineSegments, robot,
};

// Returns the object for a node message, or null for an unknown kind.
export function createNode(node, context) {
  const build = BUILDERS[node.kind];
  if (!build) {
    context.errors.push(`Unknown node kind '${node.kind}' at ${node.path}`);
    return null;
  }
  const object = build(node, context);
  object.name = node.path;
  object.userData.kind = node.kind;
  return object;
}

export function disposeObject(object, context) {
  object.traverse((o) => {
    if (o.geometry) o.geometry.dispose();
    const materials = Array.isArray(o.material) ? o.material : o.material ? [o.material] : [];
    for (const m of materials) {
      context.lineMaterials.delete(m);
      m.dispose();
    }
  });
}
