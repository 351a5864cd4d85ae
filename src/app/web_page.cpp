/*
 * Supplies the web panel as one HTML page with its styles and script inline, so the browser needs
 * no further files for it. In the browser, "screen" and "state" events from /api/events go through
 * apply() to draw() and showState(). Controls send JSON through post(), and the state in the
 * answer goes through the same showState(), so a press and an event update the page in one way.
 * Sweep points are the exception: a state event carries their count, and askPoints() fetches the
 * points themselves when the run or the count has changed.
 */
#include "app/web_page.h"

namespace rl {

// Returns a pointer to a string literal, which lasts as long as the program: callers must not free
// or change it, and each call gives the same text. Nothing is filled in here; all that varies
// reaches the page through the JSON interface. Markup and script are tied by element ids.
// showState() touches every id in operations and outputControls, so renaming a button in the
// markup alone makes that function throw partway and leaves the rest of the state undrawn. The ids
// digit0 upward, f1 to f10, output and the level buttons are made by the script.
const char* webPageHtml() {
    return R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Ravelock</title>
<style>
  * { box-sizing: border-box; }
  html, body { margin: 0; padding: 0; background: #1b1b22; color: #e8e8e8;
               font-family: system-ui, sans-serif; font-size: 16px; overflow-x: hidden; }
  main { max-width: 980px; margin: 0 auto; padding: 8px;
         display: grid; grid-template-columns: minmax(0, 1fr);
         grid-template-areas: "instrument" "sweep" "screen"; gap: 8px; }
  .instrument { grid-area: instrument; background: #23232c; border: 1px solid #3a3a48; border-radius: 8px;
                padding: 4px 12px; min-width: 0; }
  .sweep { grid-area: sweep; background: #23232c; border: 1px solid #3a3a48; border-radius: 8px;
           padding: 4px 12px; min-width: 0; }
  .sweep h2 { font-size: 18px; margin: 6px 0; font-weight: 600; }
  .field { display: inline-flex; align-items: center; gap: 6px; }
  .field input { width: 7.5em; }
  textarea { background: #111; color: #fff; border: 1px solid #567; border-radius: 6px; font-size: 16px;
             padding: 6px 8px; width: 100%; min-height: 44px; font-family: inherit; }
  #plotbox { margin: 6px 0; }
  #plot { display: block; width: 100%; height: 160px; background: #15151b; border: 1px solid #3a3a48;
          border-radius: 4px; }
  #plot .locked { fill: #2c2; } #plot .unlocked { fill: #e33; } #plot .unknown { fill: #aaa; }
  #plot .trace { fill: none; stroke: #4a6a66; stroke-width: 1; }
  .plotaxes { display: flex; flex-wrap: wrap; justify-content: space-between; gap: 0 12px; color: #bbb;
              font-size: 14px; }
  .screen { grid-area: screen; min-width: 0; }
  .readoutrow { display: flex; align-items: baseline; flex-wrap: wrap; gap: 0 12px; }
  .lockbox { white-space: nowrap; }
  .readout { font-family: "DejaVu Sans Mono", monospace; font-size: clamp(32px, 10vw, 64px); line-height: 1.2;
             white-space: nowrap; color: #9fe; font-variant-numeric: tabular-nums; user-select: none; }
  .readout .sep { color: #9fe; }
  .readout .gap { display: inline-block; width: 0.25em; }
  .digit { display: inline-block; cursor: ns-resize; border-bottom: 3px solid transparent; outline: none;
           touch-action: none; }
  .digit.lead { color: #4a6a66; }
  .digit.selected { border-bottom-color: #6cf; }
  .digit:focus-visible, .digit:focus { background: #2d3a4a; border-radius: 4px; }
  .unit { font-size: 20px; color: #bbb; }
  #gridbox { overflow: auto; border: 2px solid #444; border-radius: 4px; width: max-content; max-width: 100%; }
  #gridbox:focus-within { border-color: #6cf; }
  #grid { margin: 0; padding: 4px; font-family: "DejaVu Sans Mono", monospace; line-height: 1.15;
          font-size: clamp(12px, 1.55vw, 15px); white-space: pre; outline: none; width: max-content; }
  .status { display: flex; flex-wrap: wrap; gap: 8px 16px; align-items: center; margin: 6px 0; }
  .light { display: inline-block; width: 14px; height: 14px; border-radius: 50%; background: #777;
           vertical-align: middle; margin-right: 4px; }
  .light.locked { background: #2c2; } .light.unlocked { background: #e33; }
  .light.hopping { background: #fc3; box-shadow: 0 0 6px #fc3; }
  .controls { display: flex; flex-wrap: wrap; gap: 8px; margin: 6px 0; align-items: center; }
  .controls .controls { margin: 0; }
  #outbox:empty { display: none; }
  button, input { min-height: 44px; min-width: 44px; font-size: 16px; border-radius: 6px; }
  button { background: #2d3a4a; color: #fff; border: 1px solid #567; padding: 0 12px; }
  button:active { background: #456; }
  button:disabled, button[aria-disabled="true"] { background: #24242b; color: #8a8a8a; border: 1px dashed #555;
                                                  cursor: not-allowed; }
  button[aria-pressed="true"] { background: #1f5a3a; border-color: #3c9; }
  #output[aria-pressed="false"] { background: #5a1f1f; border-color: #c55; }
  input { background: #111; color: #fff; border: 1px solid #567; padding: 0 8px; width: 10em; }
  .reason { color: #fc6; margin: 2px 0 6px; }
  .reason:empty { display: none; }
  #conn.down { color: #f66; }
</style>
</head>
<body>
<main>
  <section id="instrument" class="instrument" aria-label="the synthesizer">
    <div class="readoutrow">
      <span id="readout" class="readout" role="group"
            aria-label="the frequency made; the wheel or Up and Down over a digit tune it"></span>
      <span class="unit">MHz</span>
      <span class="lockbox"><span id="light" class="light"></span><span id="lock">lock: -</span></span>
    </div>
    <div class="controls">
      <button id="tunedown" type="button" aria-label="tune the chosen digit down">&minus;</button>
      <button id="tuneup" type="button" aria-label="tune the chosen digit up">+</button>
      <span id="step">step -</span>
      <span id="asked"></span>
      <span id="outbox" class="controls"></span>
    </div>
    <div id="tunereason" class="reason"></div>
    <div id="outreason" class="reason"></div>
    <div class="controls">
      <form id="freqform" class="controls">
        <label for="freq">fs / MHz</label>
        <input id="freq" name="freq" type="text" inputmode="decimal" autocapitalize="off" autocomplete="off"
               autocorrect="off" spellcheck="false">
        <button id="set" type="submit">Set</button>
      </form>
      <button id="down" type="button" aria-label="step down">&larr; step</button>
      <button id="up" type="button" aria-label="step up">step &rarr;</button>
      <button id="reload" type="button">Reload</button>
      <button id="hopon" type="button">Hop</button>
      <button id="hopoff" type="button">Stop hop</button>
    </div>
    <div id="freqreason" class="reason"></div>
    <div id="opreason" class="reason"></div>
    <div class="status">
      <span>made <b id="made">-</b> MHz</span>
      <span><span id="hoplight" class="light"></span><span id="hoptext">not hopping</span></span>
      <span id="port"></span>
      <span id="clients"></span>
      <span id="busy"></span>
      <span id="conn">connecting</span>
      <button id="toscreen" type="button" aria-controls="screen">Screen &darr;</button>
    </div>
  </section>
  <section id="sweep" class="sweep" aria-label="sweeps and lists">
    <h2>Sweep and list</h2>
    <div class="controls">
      <span class="field"><label for="swstart">start / MHz</label>
        <input id="swstart" type="text" inputmode="decimal" autocapitalize="off" autocomplete="off"
               spellcheck="false" value="430"></span>
      <span class="field"><label for="swstop">stop / MHz</label>
        <input id="swstop" type="text" inputmode="decimal" autocapitalize="off" autocomplete="off"
               spellcheck="false" value="440"></span>
      <span class="field"><label for="swpoints">points</label>
        <input id="swpoints" type="text" inputmode="numeric" autocapitalize="off" autocomplete="off"
               spellcheck="false" value="11"></span>
      <span class="field"><label for="swdwell">dwell / s</label>
        <input id="swdwell" type="text" inputmode="decimal" autocapitalize="off" autocomplete="off"
               spellcheck="false" value="0.1"></span>
      <span class="field">spacing
        <button id="swlin" type="button" aria-pressed="true">linear</button>
        <button id="swlog" type="button" aria-pressed="false">log</button></span>
    </div>
    <label for="swlist">list / MHz: when given, these points run instead of start to stop</label>
    <textarea id="swlist" rows="1" autocapitalize="off" autocomplete="off" spellcheck="false"
              placeholder="435, 436.5, 438"></textarea>
    <div class="controls">
      <button id="swonce" type="button">Run once</button>
      <button id="swcont" type="button">Run continuously</button>
      <button id="swstopbtn" type="button">Stop</button>
      <span id="swpoint">not sweeping</span>
    </div>
    <div id="sweepreason" class="reason"></div>
    <div id="plotbox">
      <svg id="plot" role="img" aria-label="the points made against time; green locked, red not locked, grey not read"
           xmlns="http://www.w3.org/2000/svg"></svg>
      <div class="plotaxes"><span id="plotlow"></span><span id="plottime"></span><span id="plothigh"></span></div>
    </div>
  </section>
  <section id="screen" class="screen" aria-label="the terminal's screen">
    <div id="gridbox"><pre id="grid" tabindex="0" aria-label="the program's screen"></pre></div>
    <div class="controls" id="fkeys"></div>
    <div id="keyreason" class="reason"></div>
  </section>
</main>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
// A request the program has not answered in this time is given up: the
// program is stopped or stuck (or the browser holds the request back).
const REQUEST_LIMIT_MS = 5000;
// The name of the Web Lock that picks the tab holding the event stream, and
// of the channel it passes the events on (both per origin: per program).
const STREAM_LOCK = "ravelock-stream";
let palette = [];

function escapeHtml(s) {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function draw(screen) {
  if (!screen) return;  // serve without a screen
  palette = screen.palette;
  const grid = $("grid");
  grid.style.background = palette[0];
  let html = "";
  for (let r = 0; r < screen.rows.length; r++) {
    const text = Array.from(screen.rows[r]);
    const attrs = screen.attrs[r];
    let run = "", attr = attrs[0];
    for (let c = 0; c < text.length; c++) {
      if (attrs[c] !== attr) {
        html += '<span style="color:' + palette[parseInt(attr, 16)] + '">' + escapeHtml(run) + "</span>";
        run = "";
        attr = attrs[c];
      }
      run += text[c];
    }
    html += '<span style="color:' + palette[parseInt(attr, 16)] + '">' + escapeHtml(run) + "</span>\n";
  }
  grid.innerHTML = html;
}

// A reason line holds the last refusal of the controls above it, and its
// kind: "busy" (the keyboard has the program) goes when the program is no
// longer busy, "silent" (no answer) when the program answers again, any
// reason when the next request from those controls succeeds.
function say(reason, text, kind) {
  reason.textContent = text;
  reason.dataset.kind = text ? kind : "";
}
function clearReasons(kind) {
  for (const r of document.querySelectorAll(".reason")) {
    if (r.dataset.kind === kind) say(r, "", "");
  }
}

// The controls the keyboard's owning the program refuses (the output's
// are added while the chip has them).
const operations = ["set", "down", "up", "reload", "hopon", "hopoff", "tunedown", "tuneup", "swonce", "swcont"];
let outputControls = [];
let state = null;

// The readout: the frequency made in Hz, one element per digit, the
// power of ten it stands for in data-exp. The digit chosen (a click, the
// focus, the wheel over it) is the one Up, Down, + and - tune.
let chosenExp = 3;
let readoutDigits = 0;

function stepText(exp) {
  const units = [[9, "GHz"], [6, "MHz"], [3, "kHz"], [0, "Hz"]];
  for (const [e, unit] of units) {
    if (exp >= e) return "step " + 10 ** (exp - e) + " " + unit;
  }
  return "";
}

function chooseDigit(exp, focus) {
  chosenExp = exp;
  for (const d of document.querySelectorAll("#readout .digit")) {
    const mine = Number(d.dataset.exp) === exp;
    d.classList.toggle("selected", mine);
    d.tabIndex = mine ? 0 : -1;
    if (mine && focus) d.focus();
  }
  $("step").textContent = stepText(exp);
}

// Builds the digits for a frequency of intDigits digits of MHz (at least
// four, leading zeros dimmed), keeping the focus on the chosen digit.
function buildReadout(intDigits) {
  const box = $("readout");
  const hadFocus = box.contains(document.activeElement);
  box.textContent = "";
  const total = intDigits + 6;
  for (let i = 0; i < total; i++) {
    const exp = total - 1 - i;
    if (exp === 5) box.appendChild(Object.assign(document.createElement("span"), { className: "sep", textContent: "." }));
    if (exp === 2) box.appendChild(Object.assign(document.createElement("span"), { className: "gap" }));
    const d = document.createElement("span");
    d.className = "digit";
    d.id = "digit" + exp;
    d.dataset.exp = exp;
    d.setAttribute("role", "spinbutton");
    d.setAttribute("aria-label", stepText(exp).replace("step ", "the digit of "));
    d.addEventListener("click", () => chooseDigit(exp, true));
    d.addEventListener("focus", () => chooseDigit(exp, false));
    d.addEventListener("wheel", (e) => wheel(e, exp), { passive: false });
    d.addEventListener("keydown", (e) => digitKey(e, exp));
    box.appendChild(d);
  }
  readoutDigits = intDigits;
  chooseDigit(Math.min(chosenExp, total - 1), hadFocus);
}

function showReadout(hz) {
  const text = String(Math.max(0, Math.round(hz)));
  const intDigits = Math.max(4, text.length - 6);
  if (intDigits !== readoutDigits) buildReadout(intDigits);
  const padded = text.padStart(intDigits + 6, "0");
  const lead = padded.length - Math.max(text.length, 7);  // zeros before the first digit of MHz or more
  for (let i = 0; i < padded.length; i++) {
    const d = $("digit" + (padded.length - 1 - i));
    d.textContent = padded[i];
    d.classList.toggle("lead", i < lead);
  }
  $("readout").setAttribute("aria-valuetext", (hz / 1e6).toFixed(6) + " MHz");
}

// Tuning: each step is a set of fs in Hz through the JSON interface, from
// the frequency asked (fs, not the channel the chip makes of it, so that
// steps finer than the chip's channels add up). Steps taken while one is
// on its way go as one set once it is answered; a refusal drops them.
let tuneTarget = null;
let tuning = false;
let wheelSum = 0;

function askedHz() { return state === null ? null : Math.round(state.settings.fs * 1e6); }

function tune(exp, direction) {
  const from = tuneTarget !== null ? tuneTarget : askedHz();
  if (from === null) return;
  tuneTarget = from + direction * 10 ** exp;
  if (!tuning) sendTune();
}

async function sendTune() {
  tuning = true;
  while (tuneTarget !== null) {
    const hz = tuneTarget;
    const ok = await post("/api/frequency", { hz: hz }, $("tunereason"));
    if (!ok || tuneTarget === hz) tuneTarget = null;
  }
  tuning = false;
}

function wheel(e, exp) {
  e.preventDefault();
  if (exp !== chosenExp) chooseDigit(exp, false);
  // A notch of a mouse wheel is a step; a touchpad's small moves add up to one.
  wheelSum += e.deltaMode === 1 ? e.deltaY * 40 : e.deltaMode === 2 ? e.deltaY * 400 : e.deltaY;
  if (Math.abs(wheelSum) < 40) return;
  const direction = wheelSum < 0 ? 1 : -1;
  wheelSum = 0;
  tune(exp, direction);
}

function digitKey(e, exp) {
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  const top = readoutDigits + 5;
  if (e.key === "ArrowUp") tune(exp, 1);
  else if (e.key === "ArrowDown") tune(exp, -1);
  else if (e.key === "ArrowLeft") chooseDigit(Math.min(top, exp + 1), true);
  else if (e.key === "ArrowRight") chooseDigit(Math.max(0, exp - 1), true);
  else return;
  e.preventDefault();
}

function lockClass(lock) {
  if (lock === null) return "";
  const l = lock.toLowerCase();
  return l === "locked" ? " locked" : l.startsWith("not locked") ? " unlocked" : "";
}

function levelText(dbm) { return (dbm > 0 ? "+" : dbm < 0 ? "\u2212" : "") + Math.abs(dbm) + " dBm"; }

// The output switch and its levels, made when the chip has them and
// removed when it has not (a chip without a switch shows none).
function showOutput(s) {
  const box = $("outbox");
  const out = s.output;
  const levels = out.switch && out.dbm !== null ? s.levels || [] : [];
  const shape = out.switch ? "switch " + levels.join(" ") : "";
  if (box.dataset.shape !== shape) {
    box.dataset.shape = shape;
    box.textContent = "";
    outputControls = [];
    if (out.switch) {
      const b = document.createElement("button");
      b.type = "button";
      b.id = "output";
      b.onclick = () => post("/api/output", { on: !(state && state.output.on) }, $("outreason"));
      box.appendChild(b);
      outputControls.push(b.id);
      for (const dbm of levels) {
        const l = document.createElement("button");
        l.type = "button";
        l.id = "level" + dbm;
        l.textContent = levelText(dbm);
        l.onclick = () => post("/api/power", { dbm: dbm }, $("outreason"));
        box.appendChild(l);
        outputControls.push(l.id);
      }
    }
  }
  if (!out.switch) return;
  $("output").textContent = out.on ? "output on" : "output off";
  $("output").setAttribute("aria-pressed", out.on ? "true" : "false");
  for (const dbm of levels) $("level" + dbm).setAttribute("aria-pressed", dbm === out.dbm ? "true" : "false");
}

function showState(s) {
  if (!s || !s.settings) return;
  state = s;
  $("made").textContent = (s.made_hz / 1e6).toFixed(6);
  document.title = "Ravelock " + (s.made_hz / 1e6).toFixed(6) + " MHz";
  showReadout(s.made_hz);
  $("asked").textContent = "fs " + (askedHz() / 1e6).toFixed(6) + " MHz";
  showOutput(s);
  $("light").className = "light" + lockClass(s.lock);
  $("lock").textContent = "lock: " + (s.lock === null ? "not checked" : s.lock);
  $("hoplight").className = "light" + (s.hopping ? " hopping" : "");
  $("hoptext").textContent = !s.hopping ? "not hopping"
      : s.hop ? "hopping " + s.hop.base.toFixed(6) + " \u2194 " + s.hop.shifted.toFixed(6) + " MHz" : "hopping";
  $("port").textContent = s.port === null ? "port: fine" : "port: " + s.port;
  $("clients").textContent = "rig clients " + s.clients.rig + ", pages " + s.clients.pages;
  $("busy").textContent = s.busy ? "keyboard busy" : "";
  if (!s.busy) clearReasons("busy");
  // Hop cannot act while hopping, Stop hop while not; while the keyboard has
  // the program none of the operations can (a press says why).
  $("hopon").disabled = s.hopping;
  $("hopoff").disabled = !s.hopping;
  showSweep(s.sweep);
  for (const id of operations.concat(outputControls)) {
    if (s.busy) $(id).setAttribute("aria-disabled", "true");
    else $(id).removeAttribute("aria-disabled");
  }
}

async function post(path, body, reason) {
  const limit = new AbortController();
  const timer = setTimeout(() => limit.abort(), REQUEST_LIMIT_MS);
  let r = null, j;
  try {
    r = await fetch(path, { method: "POST", headers: { "Content-Type": "application/json" },
                            body: JSON.stringify(body), credentials: "same-origin", signal: limit.signal });
    j = await r.json();
  } catch (e) {
    if (limit.signal.aborted) {
      say(reason, "the program does not answer", "silent");
      noAnswer(true);
    } else if (r === null) {
      say(reason, "the program does not answer", "silent");
    } else {
      say(reason, "the program's answer is not understood (HTTP " + r.status + ")", "refused");
    }
    return false;
  } finally {
    clearTimeout(timer);
  }
  if (r.ok) say(reason, "", "");
  else say(reason, j.error || "refused (HTTP " + r.status + ")", r.status === 409 ? "busy" : "refused");
  showState(r.ok ? j : j.state);
  return r.ok;
}

// The sweep and list panel. A run is a POST of /api/sweep from the fields
// (MHz and s as typed, sent in Hz); its refusal (a field that is no number,
// a value out of a sweep's reach, a point the chip cannot make, named) goes
// beside the run buttons. The point on the port comes with every state;
// the points made, a few thousand at most, only with GET /api/state: the
// plot asks for them when the count the state gives moves on.
let spacing = "lin";
function setSpacing(sp) {
  spacing = sp;
  $("swlin").setAttribute("aria-pressed", sp === "lin" ? "true" : "false");
  $("swlog").setAttribute("aria-pressed", sp === "log" ? "true" : "false");
}
$("swlin").onclick = () => setSpacing("lin");
$("swlog").onclick = () => setSpacing("log");

// A decimal number as typed, or null.
function decimal(text) {
  const t = text.trim();
  return /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(t) ? Number(t) : null;
}
// MHz in Hz, to the mHz (so that 435.1 is 435100000, not ...000.00000006).
function hzOf(mhz) { return Math.round(mhz * 1e9) / 1e3; }

function sweepBody(continuous) {
  const dwell = decimal($("swdwell").value);
  if (dwell === null) return "dwell: '" + $("swdwell").value + "' is not a number";
  const listText = $("swlist").value.trim();
  if (listText !== "") {
    const list = [];
    for (const item of listText.split(/[\s,;]+/)) {
      const mhz = decimal(item);
      if (mhz === null) return "list: '" + item + "' is not a number";
      list.push(hzOf(mhz));
    }
    return { list_hz: list, dwell_s: dwell, continuous: continuous };
  }
  const start = decimal($("swstart").value), stop = decimal($("swstop").value);
  const points = decimal($("swpoints").value);
  if (start === null) return "start: '" + $("swstart").value + "' is not a number";
  if (stop === null) return "stop: '" + $("swstop").value + "' is not a number";
  if (points === null || !Number.isInteger(points)) return "points: '" + $("swpoints").value + "' is not a whole number";
  return { start_hz: hzOf(start), stop_hz: hzOf(stop), points: points, dwell_s: dwell, spacing: spacing,
           continuous: continuous };
}
function runSweep(continuous) {
  const body = sweepBody(continuous);
  if (typeof body === "string") say($("sweepreason"), body, "refused");
  else post("/api/sweep", body, $("sweepreason"));
}
$("swonce").onclick = () => runSweep(false);
$("swcont").onclick = () => runSweep(true);
$("swstopbtn").onclick = () => post("/api/sweep/stop", {}, $("sweepreason"));

function showSweep(sw) {
  if (!sw) return;
  $("swpoint").textContent = sw.running
      ? "pass " + sw.pass + ", point " + sw.point + " of " + sw.points + ": " + (sw.hz / 1e6).toFixed(6) + " MHz"
      : sw.run === 0 ? "not sweeping" : "not sweeping; " + sw.made_count + " points made in the last run";
  $("swstopbtn").disabled = !sw.running;
  if (sw.made) drawPlot(sw);
  else askPoints(sw);
}

// The plot: each point made a dot at its time and frequency, coloured by
// its lock (green locked, red not locked, grey not read), on a trace.
let plotRun = -1, plotCount = -1, asking = false, askAgain = false;
function askPoints(sw) {
  if (sw.run === plotRun && sw.made_count === plotCount) return;
  if (asking) {
    askAgain = true;
    return;
  }
  asking = true;
  fetch("/api/state", { credentials: "same-origin" })
    .then((r) => r.json())
    .then((j) => { if (j && j.sweep && j.sweep.made) drawPlot(j.sweep); })
    .catch(() => {})
    .finally(() => {
      asking = false;
      if (askAgain) {
        askAgain = false;
        if (state) askPoints(state.sweep);
      }
    });
}
function drawPlot(sw) {
  plotRun = sw.run;
  plotCount = sw.made_count;
  const svg = $("plot");
  const w = Math.max(1, svg.clientWidth), h = Math.max(1, svg.clientHeight);
  svg.setAttribute("viewBox", "0 0 " + w + " " + h);
  const made = sw.made;
  let html = "";
  if (made.length > 0) {
    let lo = made[0][0], hi = made[0][0], t0 = made[0][1], t1 = made[0][1];
    for (const [hz, t] of made) {
      lo = Math.min(lo, hz); hi = Math.max(hi, hz); t0 = Math.min(t0, t); t1 = Math.max(t1, t);
    }
    const pad = 6;
    const x = (t) => pad + (t1 > t0 ? (t - t0) / (t1 - t0) : 0.5) * (w - 2 * pad);
    const y = (hz) => h - pad - (hi > lo ? (hz - lo) / (hi - lo) : 0.5) * (h - 2 * pad);
    let trace = "";
    for (const [hz, t] of made) trace += (trace ? " " : "") + x(t).toFixed(1) + "," + y(hz).toFixed(1);
    html += '<polyline class="trace" points="' + trace + '"></polyline>';
    for (const [hz, t, lock] of made) {
      const kind = lock === true ? "locked" : lock === false ? "unlocked" : "unknown";
      html += '<circle class="' + kind + '" cx="' + x(t).toFixed(1) + '" cy="' + y(hz).toFixed(1) + '" r="3"' +
              ' data-hz="' + hz + '" data-t="' + t + '"></circle>';
    }
    $("plotlow").textContent = "low " + (lo / 1e6).toFixed(6) + " MHz";
    $("plothigh").textContent = "high " + (hi / 1e6).toFixed(6) + " MHz";
    $("plottime").textContent = made.length + " points over " + (t1 - t0).toFixed(3) + " s" +
        (sw.made_from > 0 ? " (the last " + made.length + " of " + sw.made_count + ")" : "");
  } else {
    $("plotlow").textContent = "";
    $("plothigh").textContent = "";
    $("plottime").textContent = sw.run === 0 ? "no sweep yet" : "no point made yet";
  }
  svg.innerHTML = html;
}

$("freqform").addEventListener("submit", (e) => {
  e.preventDefault();
  post("/api/frequency", { mhz: $("freq").value }, $("freqreason"));
});
$("tunedown").onclick = () => tune(chosenExp, -1);
$("tuneup").onclick = () => tune(chosenExp, 1);
$("toscreen").onclick = () => {
  $("screen").scrollIntoView({ block: "start" });
  $("grid").focus({ preventScroll: true });
};
buildReadout(4);
$("down").onclick = () => post("/api/step", { direction: -1 }, $("opreason"));
$("up").onclick = () => post("/api/step", { direction: 1 }, $("opreason"));
$("reload").onclick = () => post("/api/reload", {}, $("opreason"));
$("hopon").onclick = () => post("/api/hop", { on: true }, $("opreason"));
$("hopoff").onclick = () => post("/api/hop", { on: false }, $("opreason"));
for (let n = 1; n <= 10; n++) {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = "F" + n;
  b.id = "f" + n;
  b.onclick = () => post("/api/key", { key: "F" + n }, $("keyreason"));
  $("fkeys").appendChild(b);
}

const keyNames = { ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right", Home: "Home",
                   End: "End", PageUp: "PgUp", PageDown: "PgDn", Insert: "Ins", Delete: "Del", Enter: "Enter",
                   Escape: "Esc", Backspace: "Backspace", Tab: "Tab", " ": "Space" };
$("grid").addEventListener("keydown", (e) => {
  let name = null;
  if (e.ctrlKey && !e.altKey && (e.key === "c" || e.key === "C")) name = "CtrlC";
  else if (e.ctrlKey || e.altKey || e.metaKey) return;
  else if (keyNames[e.key]) name = keyNames[e.key];
  else if (/^F([1-9]|1[0-2])$/.test(e.key)) name = e.key;
  else if (e.key.length === 1 && e.key >= "!" && e.key <= "~") name = e.key;
  if (name === null) return;
  e.preventDefault();
  post("/api/key", { key: name }, $("keyreason"));
});

// The program's events. A browser allows few connections per host, so the
// tabs of one browser share one stream: the tab holding the Web Lock opens
// it and passes every event on a BroadcastChannel to the others, and when
// that tab closes the lock (and the stream) passes to another. Without Web
// Locks (an http page on another address than loopback is no secure context)
// or BroadcastChannel, each tab has a stream of its own.
//   role: "own" (a stream of its own), "holder" (the shared stream's), or
//   "listener" (events from the holder).
let role = "listener";
let channel = null;
let source = null, retry = 0;
let lastScreen = null, lastState = null;
let answering = true;

function showConn(text) {
  $("conn").textContent = text;
  $("conn").className = text === "live" ? "" : "down";
}
// The program answered (an event, or its stream opened): live again.
function heard() {
  if (!answering) {
    answering = true;
    clearReasons("silent");
  }
  showConn("live");
}
// A request went unanswered: "not answering" until the program next sends
// an event. The stream is opened again, so that the first thing the
// program does once it runs again is to send the screen and state on it.
function noAnswer(here) {
  if (here && channel !== null) channel.postMessage({ stalled: true });
  if (!answering) return;
  answering = false;
  showConn("not answering");
  if (role !== "listener") openStream();
}
function apply(kind, data) {
  heard();
  if (kind === "screen") {
    lastScreen = data;
    draw(JSON.parse(data));
  } else {
    lastState = data;
    showState(JSON.parse(data));
  }
}
function pass(message) {
  if (role === "holder") channel.postMessage(message);
}
function streamStatus(text) {
  if (text === "live") heard();
  else showConn(text);
  pass({ conn: text });
}

function openStream() {
  if (source !== null) source.close();
  clearTimeout(retry);
  const es = new EventSource("/api/events");
  source = es;
  es.onopen = () => { if (source === es) streamStatus("live"); };
  for (const kind of ["screen", "state"]) {
    es.addEventListener(kind, (e) => {
      if (source !== es) return;
      apply(kind, e.data);
      pass({ kind: kind, data: e.data });
    });
  }
  es.onerror = () => {
    if (source !== es) return;
    streamStatus("reconnecting");
    if (es.readyState === EventSource.CLOSED) retry = setTimeout(openStream, 1000);
  };
}

function setRole(r) {
  role = r;
  $("conn").dataset.stream = r;
  $("conn").title = r === "holder" ? "this tab holds the program's stream for the browser's tabs of this panel"
                  : r === "listener" ? "the program's stream comes through another tab of this panel"
                  : "this tab has a stream of its own";
}

function ownStream() {
  if (channel !== null) channel.close();
  channel = null;
  setRole("own");
  openStream();
}

function shareStream() {
  channel = new BroadcastChannel(STREAM_LOCK);
  channel.onmessage = (e) => {
    const m = e.data;
    if (m === null || typeof m !== "object") return;
    if (m.stalled) {
      noAnswer(false);
    } else if (role === "holder") {
      // A tab that joins is sent what it would have seen.
      if (m.hello) {
        if (lastScreen !== null) channel.postMessage({ kind: "screen", data: lastScreen });
        if (lastState !== null) channel.postMessage({ kind: "state", data: lastState });
        channel.postMessage({ conn: $("conn").textContent });
      }
    } else if (m.kind === "screen" || m.kind === "state") {
      apply(m.kind, m.data);
    } else if (typeof m.conn === "string") {
      if (m.conn === "live") heard();
      else showConn(m.conn);
      if (m.conn === "not answering") answering = false;
    }
  };
  setRole("listener");
  // Held for the tab's life: the promise the holder returns never settles.
  navigator.locks.request(STREAM_LOCK, () => {
    setRole("holder");
    openStream();
    return new Promise(() => {});
  }).catch(() => { if (role === "listener") ownStream(); });
  channel.postMessage({ hello: true });
}

if (window.isSecureContext && navigator.locks && typeof navigator.locks.request === "function" &&
    typeof BroadcastChannel === "function") {
  shareStream();
} else {
  ownStream();
}
</script>
</body>
</html>
)PAGE";
}

}  // namespace rl
