'use strict';

(function () {
  // Connection.
  const STALL_MS = 20000;
  const PROBE_MS = 8000;
  const TICK_MS = 1000;

  // Drawing.
  const BEAT = 1500;
  const PACKET_MS = 1150;
  const DRAW_MS = 520;
  const GAP = 24;
  const BASE_R = 1;
  const BASE_A = 0.14;
  const REACH = 150;
  const PUSH = 8;
  const GROW = 1.3;
  const PEAK_A = 0.6;
  const STEP = 8;
  const MARK = [[6, 24], [18, 24], [32, 40], [46, 24], [58, 24]];
  const SEAL = [32, 40];

  const WIRE_R = 1.6;
  const WIRE_A = 0.62;
  const WIRE_A_OFFLINE = 0.34;
  const WIRE_A_OFFLINE_PAST_SEAL = 0.16;
  const SEAL_R = 7;
  const RING_R = 6.5;
  const SEAL_CLEAR = 9.5;
  const FIELD_CLEAR = 11;
  const TRAIL = 46;
  const LEAD = 10;
  const PACKET_FADE_MS = 320;
  const PULSE_MS = 900;
  const PULSE_FROM = 7;
  const PULSE_TO = 29;
  const SEAL_RIPPLE = { speed: 340, life: 1600, band: 36, strength: 0.32 };
  const PRESS_RIPPLE = { speed: 520, life: 1200, band: 36, strength: 0.45 };
  const EASE = 0.2;

  // Without a valid origin there is nowhere to go: the URL constructor throws
  // and the page stays as it was loaded, with no attempt made.
  const origin = window.__GLINTMERE_ORIGIN__;
  const originUrl = new URL(origin);

  const body = document.body;
  const canvas = document.querySelector('canvas');
  const ctx = canvas.getContext('2d');
  const markBox = document.querySelector('.mark');
  const swatch = document.querySelector('.swatch');
  const detail = document.getElementById('detail');
  const host = document.getElementById('host');
  const retry = document.getElementById('retry');
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
  const darkScheme = window.matchMedia('(prefers-color-scheme: dark)');

  // WebKit on macOS keeps the current page when a navigation fails before
  // anything arrives, so navigating at once costs nothing there; engines that
  // swap in their own error page would lose the start page, so they probe first.
  const keepsPageOnFailedLoad = /Macintosh|Mac OS X/i.test(navigator.userAgent);

  let state = 'connecting';
  let attempts = 0;
  let countdown = 0;
  let stalled = 0;
  let beatTimer = 0;

  let width = 0;
  let height = 0;
  let ratio = 1;
  let dots = [];
  let wire = [];
  let wireLength = 0;
  let sealAt = 0;
  let seal = { x: 0, y: 0 };
  let pointer = null;
  let packets = [];
  let ripples = [];
  let pulses = [];
  let colors = { ink: '#000', primary: '#000', seal: '#000', faint: '#000' };
  let frame = 0;
  let introStart = 0;
  let dim = 0;
  let reduced = reducedMotion.matches;

  // ---- Connection ----

  function go() {
    // Replacing the entry keeps Back in the web app from landing here again.
    window.location.replace(origin + '/');
  }

  async function reachable() {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), PROBE_MS);
    try {
      // An opaque reply or an error status still proves the site is there.
      await fetch(origin + '/api/health', { mode: 'no-cors', cache: 'no-store', signal: abort.signal });
      return true;
    } catch {
      return false;
    } finally {
      clearTimeout(timer);
    }
  }

  function countdownText(left) {
    if (left > 1) return 'Check your connection. Trying again in ' + left + ' seconds.';
    if (left === 1) return 'Check your connection. Trying again in 1 second.';
    return 'Check your connection. Trying again now.';
  }

  function waitThen(ms, then) {
    let left = Math.round(ms / 1000);
    // Rewriting the text node in place, rather than the element's children,
    // keeps a screen reader from announcing the alert at every tick.
    let text = detail.firstChild;
    if (!text || text.nodeType !== Node.TEXT_NODE) {
      text = document.createTextNode('');
      detail.replaceChildren(text);
    }
    text.data = countdownText(left);
    clearInterval(countdown);
    countdown = setInterval(() => {
      left -= 1;
      text.data = countdownText(left);
      if (left <= 0) {
        clearInterval(countdown);
        countdown = 0;
        then();
      }
    }, TICK_MS);
  }

  function setState(next) {
    state = next;
    body.dataset.state = next;
    clearInterval(beatTimer);
    beatTimer = 0;
    if (next === 'connecting') {
      beat();
      beatTimer = setInterval(beat, BEAT);
    }
    draw();
    wake();
  }

  async function connect() {
    clearInterval(countdown);
    countdown = 0;
    clearTimeout(stalled);
    stalled = 0;
    setState('connecting');
    const early = keepsPageOnFailedLoad && navigator.onLine;
    // On the early path the probe still runs: it is the only way this page
    // learns that the navigation it started has failed.
    if (early) go();
    if (await reachable()) {
      if (early) {
        clearTimeout(stalled);
        stalled = setTimeout(go, STALL_MS);
      } else {
        go();
      }
      return;
    }
    setState('offline');
    attempts += 1;
    waitThen(Math.min(30000, 2000 * 2 ** Math.min(attempts, 4)), connect);
  }

  // ---- Drawing ----

  function clamp01(v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
  }

  function smooth(t) {
    return t * t * (3 - 2 * t);
  }

  function easeOutBack(t) {
    const c = 1.70158;
    const u = t - 1;
    return 1 + (c + 1) * u * u * u + c * u * u;
  }

  function readColors() {
    const read = (cls) => getComputedStyle(swatch.querySelector('.' + cls)).color;
    colors = { ink: read('c-ink'), primary: read('c-primary'), seal: read('c-seal'), faint: read('c-faint') };
  }

  function buildWire(box) {
    const scale = box.width / 52;
    const cx = box.left + box.width / 2;
    const cy = box.top + box.height / 2;
    // The mark spans 6..58 across and 24..40 down, so 32 is its middle both ways.
    const place = ([u, v]) => ({ x: cx + (u - 32) * scale, y: cy + (v - 32) * scale });
    const points = MARK.map(place);
    seal = place(SEAL);
    wire = [];
    let run = 0;
    let next = 0;
    for (let i = 0; i < points.length - 1; i += 1) {
      if (MARK[i][0] === SEAL[0] && MARK[i][1] === SEAL[1]) sealAt = run;
      const a = points[i];
      const b = points[i + 1];
      const length = Math.hypot(b.x - a.x, b.y - a.y);
      // Carrying `next` across segments keeps the spacing even round the bends.
      while (next <= run + length + 1e-6) {
        const t = (next - run) / length;
        wire.push({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t, s: next });
        next += STEP;
      }
      run += length;
    }
    wireLength = run;
  }

  function nearWire(x, y) {
    let best = Math.hypot(x - seal.x, y - seal.y) - 8;
    for (const w of wire) {
      const d = Math.hypot(x - w.x, y - w.y);
      if (d < best) best = d;
    }
    return best;
  }

  function layout() {
    width = window.innerWidth;
    height = window.innerHeight;
    ratio = Math.min(2, window.devicePixelRatio || 1);
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);

    const box = markBox.getBoundingClientRect();
    buildWire(box);

    const cx = box.left + box.width / 2;
    const cy = box.top + box.height / 2;
    const rx = width * 0.56;
    const ry = height * 0.62;
    dots = [];
    for (let y = GAP / 2; y < height; y += GAP) {
      // Nothing under the drag strip: the field fades in below it.
      const top = clamp01((y - 40) / 48);
      for (let x = GAP / 2; x < width; x += GAP) {
        const d = Math.hypot((x - cx) / rx, (y - cy) / ry);
        const f = clamp01((1.05 - d) / 0.7) * top;
        if (f < 0.02 || nearWire(x, y) < FIELD_CLEAR) continue;
        dots.push({ x, y, f, a: BASE_A * f, r: BASE_R, dx: 0, dy: 0 });
      }
    }
  }

  function addRipple(x, y, kind, now) {
    ripples.push({ x, y, t0: now, speed: kind.speed, life: kind.life, band: kind.band, strength: kind.strength });
  }

  function drawField(now) {
    let moving = false;
    ctx.fillStyle = colors.ink;
    for (const d of dots) {
      let a = BASE_A * d.f;
      let r = BASE_R;
      let dx = 0;
      let dy = 0;
      if (pointer) {
        const px = d.x - pointer.x;
        const py = d.y - pointer.y;
        const dist = Math.hypot(px, py);
        if (dist < REACH) {
          const s = smooth(1 - dist / REACH);
          a += (PEAK_A - a) * s;
          if (!reduced) {
            r += GROW * s;
            if (dist > 0.5) {
              dx = (px / dist) * PUSH * s;
              dy = (py / dist) * PUSH * s;
            }
          }
        }
      }
      for (const w of ripples) {
        const age = now - w.t0;
        const front = (w.speed * age) / 1000;
        const off = Math.abs(Math.hypot(d.x - w.x, d.y - w.y) - front);
        const half = w.band / 2;
        if (off < half) {
          const k = smooth(1 - off / half) * w.strength * (1 - age / w.life) * d.f;
          a += k;
          r += k * 2;
        }
      }

      if (reduced) {
        d.a = a;
        d.r = r;
        d.dx = dx;
        d.dy = dy;
      } else {
        d.a += (a - d.a) * EASE;
        d.r += (r - d.r) * EASE;
        d.dx += (dx - d.dx) * EASE;
        d.dy += (dy - d.dy) * EASE;
        if (Math.abs(a - d.a) < 0.002 && Math.abs(r - d.r) < 0.01 && Math.abs(dx - d.dx) < 0.02 && Math.abs(dy - d.dy) < 0.02) {
          d.a = a;
          d.r = r;
          d.dx = dx;
          d.dy = dy;
        } else {
          moving = true;
        }
      }

      if (d.a < 0.004) continue;
      ctx.globalAlpha = Math.min(1, d.a);
      ctx.beginPath();
      ctx.arc(d.x + d.dx, d.y + d.dy, d.r, 0, Math.PI * 2);
      ctx.fill();
    }
    return moving;
  }

  function advancePackets(now) {
    for (const p of packets) {
      p.pos = ((now - p.t0) / PACKET_MS) * wireLength;
      if (state === 'offline' && !p.fadeFrom) p.fadeFrom = now;
      p.alpha = p.fadeFrom ? 1 - (now - p.fadeFrom) / PACKET_FADE_MS : 1;
      if (!p.reached && p.pos >= sealAt) {
        p.reached = true;
        if (!p.fadeFrom) {
          pulses.push(now);
          addRipple(seal.x, seal.y, SEAL_RIPPLE, now);
        }
      }
    }
    // A packet lives on past the end of the wire until its trail has drained.
    packets = packets.filter((p) => p.alpha > 0 && p.pos - wireLength < TRAIL * 3);
  }

  function glowAt(s) {
    let g = 0;
    for (const p of packets) {
      const delta = p.pos - s;
      const sigma = delta >= 0 ? TRAIL : LEAD;
      const v = Math.exp(-0.5 * (delta / sigma) * (delta / sigma)) * p.alpha;
      if (v > g) g = v;
    }
    return g;
  }

  function drawWire(now) {
    let moving = false;
    const p = reduced ? 1 : clamp01((now - introStart) / DRAW_MS);
    if (p < 1) moving = true;
    // The wire runs in over the first three quarters; the seal pops in last.
    const drawn = clamp01(p / 0.75) * wireLength;
    const pop = clamp01((p - 0.7) / 0.3);

    advancePackets(now);
    if (packets.length) moving = true;

    for (const w of wire) {
      if (w.s > drawn + 1e-6) break;
      if (Math.hypot(w.x - seal.x, w.y - seal.y) < SEAL_CLEAR) continue;
      const appear = p < 1 ? clamp01((drawn - w.s) / (STEP * 3) + 0.35) : 1;
      const dimmed = w.s < sealAt ? WIRE_A_OFFLINE : WIRE_A_OFFLINE_PAST_SEAL;
      ctx.fillStyle = colors.ink;
      ctx.globalAlpha = (WIRE_A + (dimmed - WIRE_A) * dim) * appear;
      ctx.beginPath();
      ctx.arc(w.x, w.y, WIRE_R, 0, Math.PI * 2);
      ctx.fill();

      const g = packets.length ? glowAt(w.s) * appear : 0;
      if (g > 0.01) {
        ctx.fillStyle = colors.primary;
        ctx.globalAlpha = 0.18 * g;
        ctx.beginPath();
        ctx.arc(w.x, w.y, WIRE_R + 3.4 * g, 0, Math.PI * 2);
        ctx.fill();
        ctx.globalAlpha = g;
        ctx.beginPath();
        ctx.arc(w.x, w.y, WIRE_R + 0.7 * g, 0, Math.PI * 2);
        ctx.fill();
      }
    }

    pulses = pulses.filter((t0) => now - t0 < PULSE_MS);
    if (pulses.length) moving = true;
    ctx.strokeStyle = colors.seal;
    ctx.lineWidth = 1.5;
    for (const t0 of pulses) {
      const u = clamp01((now - t0) / PULSE_MS);
      const grow = 1 - (1 - u) * (1 - u);
      ctx.globalAlpha = 0.55 * (1 - u);
      ctx.beginPath();
      ctx.arc(seal.x, seal.y, PULSE_FROM + (PULSE_TO - PULSE_FROM) * grow, 0, Math.PI * 2);
      ctx.stroke();
    }

    if (pop > 0) {
      const scale = reduced ? 1 : Math.max(0, easeOutBack(pop));
      if (dim < 1) {
        ctx.fillStyle = colors.seal;
        ctx.globalAlpha = 1 - dim;
        ctx.beginPath();
        ctx.arc(seal.x, seal.y, SEAL_R * scale, 0, Math.PI * 2);
        ctx.fill();
      }
      if (dim > 0) {
        ctx.strokeStyle = colors.faint;
        ctx.lineWidth = 1.5;
        ctx.globalAlpha = dim;
        ctx.beginPath();
        ctx.arc(seal.x, seal.y, RING_R * scale, 0, Math.PI * 2);
        ctx.stroke();
      }
    }
    return moving;
  }

  // Draws one frame and says whether anything is still moving.
  function draw(now = performance.now()) {
    let moving = false;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.globalAlpha = 1;
    ctx.clearRect(0, 0, width, height);

    ripples = ripples.filter((w) => now - w.t0 < w.life);
    if (ripples.length) moving = true;

    const target = state === 'offline' ? 1 : 0;
    if (reduced) {
      dim = target;
    } else {
      dim += (target - dim) * EASE;
      if (Math.abs(target - dim) < 0.005) dim = target;
      else moving = true;
    }

    if (drawField(now)) moving = true;
    if (drawWire(now)) moving = true;
    ctx.globalAlpha = 1;
    return moving;
  }

  function step(now) {
    frame = 0;
    if (draw(now)) frame = window.requestAnimationFrame(step);
  }

  function wake() {
    if (!frame) frame = window.requestAnimationFrame(step);
  }

  function beat() {
    if (reduced) return;
    packets.push({ t0: performance.now(), pos: 0, alpha: 1, reached: false, fadeFrom: 0 });
    wake();
  }

  // ---- Start ----

  host.textContent = originUrl.host;

  readColors();
  introStart = performance.now();
  layout();
  wake();

  retry.addEventListener('click', connect);
  window.addEventListener('online', connect);

  window.addEventListener('resize', () => {
    layout();
    draw();
    wake();
  });
  window.addEventListener('pointermove', (event) => {
    pointer = { x: event.clientX, y: event.clientY };
    wake();
  });
  window.addEventListener('pointerdown', (event) => {
    if (reduced) return;
    if (event.target instanceof Element && event.target.closest('button')) return;
    addRipple(event.clientX, event.clientY, PRESS_RIPPLE, performance.now());
    wake();
  });
  const dropPointer = () => {
    pointer = null;
    wake();
  };
  document.documentElement.addEventListener('pointerleave', dropPointer);
  window.addEventListener('blur', dropPointer);

  reducedMotion.addEventListener('change', () => {
    reduced = reducedMotion.matches;
    if (reduced) {
      packets = [];
      ripples = [];
      pulses = [];
    }
    draw();
    wake();
  });
  darkScheme.addEventListener('change', () => {
    readColors();
    draw();
    wake();
  });

  connect();
})();
