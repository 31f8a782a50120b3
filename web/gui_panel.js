// Mirrors the scene server's GUI widgets in a lil-gui panel and posts user input back.
import GUI from 'lil-gui';

export class GuiPanel {
  constructor(onError) {
    this.root = new GUI({ title: 'Controls' });
    this.entries = new Map();  // id -> { widget, controller | folder, holder }
    this.clientId = 0;
    this.inFlight = new Map(); // id -> latest value waiting to be sent
    this.onError = onError;
  }

  reset(widgets) {
    for (const child of [...this.root.children]) child.destroy();
    this.entries.clear();
    for (const widget of widgets) this.add(widget);
  }

  parentOf(widget) {
    const parent = this.entries.get(widget.parent);
    return parent && parent.folder ? parent.folder : this.root;
  }

  add(widget) {
    const parent = this.parentOf(widget);
    const holder = { value: widget.value };
    const entry = { widget: { ...widget }, holder };
    switch (widget.kind) {
      case 'folder':
        entry.folder = parent.addFolder(widget.label);
        if (widget.expanded === false) entry.folder.close();
        break;
      case 'checkbox':
        entry.controller = parent.add(holder, 'value');
        entry.controller.onChange((v) => this.sendValue(widget.id, v));
        break;
      case 'slider':
      case 'number':
        entry.controller = parent.add(holder, 'value', widget.min, widget.max, widget.step);
        entry.controller.onChange((v) => this.sendValue(widget.id, v));
        break;
      case 'text':
        entry.controller = parent.add(holder, 'value').disable();
        break;
      case 'button':
        holder.value = () => this.sendClick(widget.id);
        entry.controller = parent.add(holder, 'value');
        break;
      default:
        this.onError(`Unknown widget kind '${widget.kind}'`);
        return;
    }
    if (entry.controller) entry.controller.name(widget.label);
    const element = entry.folder ? entry.folder.domElement : entry.controller.domElement;
    element.dataset.widgetId = String(widget.id);
    this.entries.set(widget.id, entry);
  }

  remove(id) {
    const entry = this.entries.get(id);
    if (!entry) return;
    (entry.folder || entry.controller).destroy();
    const removed = new Set([id]);
    for (const [other, e] of this.entries) {
      if (removed.has(e.widget.parent)) removed.add(other);
    }
    for (const r of removed) this.entries.delete(r);
  }

  setValue(id, value, origin) {
    const entry = this.entries.get(id);
    if (!entry) return;
    entry.widget.value = value;
    // Our own input comes back as an echo; the control already shows it.
    if (origin && origin === this.clientId) return;
    entry.holder.value = value;
    entry.controller.updateDisplay();
  }

  // At most one request per widget is in flight; newer values replace waiting ones.
  sendValue(id, value) {
    const entry = this.entries.get(id);
    if (entry) entry.widget.value = value;
    const busy = this.inFlight.has(id);
    this.inFlight.set(id, value);
    if (!busy) this.flush(id);
  }

  async flush(id) {
    while (this.inFlight.has(id)) {
      const value = this.inFlight.get(id);
      try {
        await this.post(`/gui/${id}/value`, { value, client: this.clientId });
      } finally {
        if (this.inFlight.get(id) === value) this.inFlight.delete(id);
      }
    }
  }

  sendClick(id) {
    this.post(`/gui/${id}/click`, {});
  }

  async post(url, body) {
    try {
      const response = await fetch(url, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      if (!response.ok) this.onError(`${url}: ${response.status} ${await response.text()}`);
    } catch (error) {
      this.onError(`${url}: ${error.message}`);
    }
  }

  list() {
    return [...this.entries.values()].map((e) => ({ ...e.widget }));
  }
}
