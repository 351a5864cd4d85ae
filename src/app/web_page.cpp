/*
 * Holds the web panel as one HTML document with its styles and script inline. In the browser,
 * connect() opens the event stream at /api/events; its screen events go to draw() and its state
 * events to showState(). The form, the buttons and the keys pressed in the grid go the other way
 * through post(), which sends JSON and puts a refusal's reason under the control concerned. The
 * page works out no settings of its own: what it shows comes from those events and from the
 * replies to its requests.
 */
#include "app/web_page.h"

namespace rl {

// Returns a pointer to a string literal, which lives as long as the program and must not be freed;
// each call gives the same text, with no state filled in. In that text, post() expects the new
// state itself as the body of a successful reply, and an object with error and, if there is one,
// state for a refusal. The frequency is sent as the text typed, so reading it as a number is left
// to the receiver. Key presses with Ctrl, Alt or Meta stay with the browser, except Ctrl+C, which
// is sent as CtrlC.
const char* webPageHtml() {
    // Between the PAGE delimiters all text reaches the browser as written, so a C++ comment there
    // would become part of the page. draw() expects one hex digit in attrs for each character of a
    // row and joins equal neighbours: "ABC" with "77e" gives "AB" in palette[7] and "C" in
    // palette[14]. escapeHtml() replaces & first, or the & of a fresh &lt; would be replaced
    // again. A made_hz of 100250000 shows as 100.250000. After an error the EventSource retries by
    // itself; only when it is CLOSED does connect() make a new one, a second later.
    return R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Ravelock</title>
<style>
  * { box-sizing: border-box; }
  html, body { margin: 0; padding: 0; background: #1b1b22; color: #e8e8e8;
               font-family: system-ui, sans-serif; overflow-x: hidden; }
  main { max-width: 980px; margin: 0 auto; padding: 8px; }
  #gridbox { overflow-x: auto; border: 2px solid #444; border-radius: 4px; width: max-content; max-width: 100%; }
  #gridbox:focus-within { border-color: #6cf; }
  #grid { margin: 0; padding: 4px; font-family: "DejaVu Sans Mono", monospace; line-height: 1.15;
          font-size: clamp(6px, 1.55vw, 15px); white-space: pre; outline: none; width: max-content; }
  .status { display: flex; flex-wrap: wrap; gap: 8px 16px; align-items: center; margin: 8px 0; }
  .light { display: inline-block; width: 14px; height: 14px; border-radius: 50%; background: #777;
           vertical-align: middle; margin-right: 4px; }
  .light.locked { background: #2c2; } .light.unlocked { background: #e33; }
  .controls { display: flex; flex-wrap: wrap; gap: 8px; margin: 8px 0; align-items: center; }
  button, input { min-height: 44px; min-width: 44px; font-size: 16px; border-radius: 6px; }
  button { background: #2d3a4a; color: #fff; border: 1px solid #567; padding: 0 12px; }
  button:active { background: #456; }
  input { background: #111; color: #fff; border: 1px solid #567; padding: 0 8px; width: 10em; }
  .reason { color: #fc6; min-height: 1.2em; margin: 2px 0 6px; }
  #conn.down { color: #f66; }
</style>
</head>
<body>
<main>
  <div id="gridbox"><pre id="grid" tabindex="0" aria-label="the program's screen"></pre></div>
  <div class="status">
    <span>made <b id="made">-</b> MHz</span>
    <span><span id="light" class="light"></span><span id="lock">lock: -</span></span>
    <span id="port"></span>
    <span id="clients"></span>
    <span id="busy"></span>
    <span id="conn">connecting</span>
  </div>
  <form id="freqform" class="controls">
    <label for="freq">fs / MHz</label>
    <input id="freq" name="freq" type="text" inputmode="decimal" autocapitalize="off" autocomplete="off"
           autocorrect="off" spellcheck="false">
    <button id="set" type="submit">Set</button>
  </form>
  <div id="freqreason" class="reason"></div>
  <div class="controls">
    <button id="down" type="button" aria-label="step down">&larr; step</button>
    <button id="up" type="button" aria-label="step up">step &rarr;</button>
    <button id="reload" type="button">Reload</button>
    <button id="hopon" type="button">Hop</button>
    <button id="hopoff" type="button">Stop hop</button>
  </div>
  <div id="opreason" class="reason"></div>
  <div class="controls" id="fkeys"></div>
  <div id="keyreason" class="reason"></div>
</main>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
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

function showState(s) {
  if (!s || !s.settings) return;
  $("made").textContent = (s.made_hz / 1e6).toFixed(6);
  document.title = "Ravelock " + (s.made_hz / 1e6).toFixed(6) + " MHz";
  const light = $("light");
  light.className = "light" + (s.lock === "LOCKED" ? " locked" : s.lock === "NOT LOCKED" ? " unlocked" : "");
  $("lock").textContent = "lock: " + (s.lock === null ? "not checked" : s.lock);
  $("port").textContent = s.port === null ? "port: fine" : "port: " + s.port;
  $("clients").textContent = "rig clients " + s.clients.rig + ", pages " + s.clients.pages;
  $("busy").textContent = s.busy ? "keyboard busy" : "";
  $("hopon").disabled = s.hopping;
  $("hopoff").disabled = !s.hopping;
}

async function post(path, body, reason) {
  try {
    const r = await fetch(path, { method: "POST", headers: { "Content-Type": "application/json" },
                                  body: JSON.stringify(body), credentials: "same-origin" });
    const j = await r.json();
    reason.textContent = r.ok ? "" : j.error;
    showState(r.ok ? j : j.state);
    return r.ok;
  } catch (e) {
    reason.textContent = "the program does not answer";
    return false;
  }
}

$("freqform").addEventListener("submit", (e) => {
  e.preventDefault();
  post("/api/frequency", { mhz: $("freq").value }, $("freqreason"));
});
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

let source = null;
function connect() {
  source = new EventSource("/api/events");
  source.onopen = () => { $("conn").textContent = "live"; $("conn").className = ""; };
  source.addEventListener("screen", (e) => draw(JSON.parse(e.data)));
  source.addEventListener("state", (e) => showState(JSON.parse(e.data)));
  source.onerror = () => {
    $("conn").textContent = "reconnecting";
    $("conn").className = "down";
    if (source.readyState === EventSource.CLOSED) setTimeout(connect, 1000);
  };
}
connect();
</script>
</body>
</html>
)PAGE";
}

}  // namespace rl
