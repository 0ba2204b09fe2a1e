// The lab page: the form, its setting in the address, and the answers asked part by part
// as the player types. Every figure and every word of the answers comes from the server,
// already rendered; this script only asks, places and waits.
"use strict";

// The parts of the answers, in the order they are asked for: the quickest and most read first.
const PARTS = ["strategy", "path", "base_units", "alternatives", "grid", "many"];
const SEED_PARTS = ["path"]; // what a new seed alone changes
// Requests at once: a browser opens at most six connections to one address, and the
// progress and a newer setting must never wait behind answers being worked out.
const AT_ONCE = 3;
const DEBOUNCE_MS = 80; // a pause in typing this long asks for answers
// A field's error waits for a longer pause: typing 1000 passes through 1 and 10, which
// may not be settings, and the player should not see them refused on the way.
const ERROR_PAUSE_MS = 700;
const PROGRESS_AFTER_MS = 300; // work that takes longer shows its progress
const PROGRESS_EVERY_MS = 250;

// What the page has done, for the player's eyes and the browser test.
const lab = {
  client: randomId(),
  answers: {}, // part -> the answers data on show
  rendered: {}, // part -> {request, at, fields}
  lastInput: null, // when the player last changed a field (performance.now())
};
window.lab = lab;

let fields = []; // names of the form's fields, in its order
let info = null; // tables, modes and defaults, from /api/form
let sequence = 0; // request numbers, rising, so the server can tell the newest
let sent = null; // the fields of the newest setting asked for
let timer = null;
let polling = null;
const pending = {}; // part -> {request, controller, started}: asked, not yet answered
const waiting = new Map(); // part -> {fields, since}: to ask once fewer are pending

function randomId() {
  const bytes = new Uint8Array(12);
  crypto.getRandomValues(bytes);
  return "tab-" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function $(id) {
  return document.getElementById(id);
}

function option(select, value) {
  const o = document.createElement("option");
  o.value = value;
  o.textContent = value;
  select.append(o);
}

// --- the form and the address

function setValue(name, value) {
  const el = $(name);
  if (el.tagName === "SELECT" && ![...el.options].some((o) => o.value === value)) {
    option(el, value); // a value from an address that the form does not offer: the server says why
  }
  el.value = value;
}

function currentFields() {
  return Object.fromEntries(fields.map((name) => [name, $(name).value]));
}

function fromAddress() {
  const query = new URLSearchParams(location.search);
  for (const name of fields) {
    setValue(name, query.has(name) ? query.get(name) : String(info.defaults[name]));
  }
  showTable();
}

function toAddress() {
  const query = new URLSearchParams(currentFields());
  history.replaceState(null, "", "?" + query.toString());
}

function showTable() {
  const table = info.tables[$("table").value];
  const hint = $("table-hint");
  const choices = $("base-unit-choices");
  choices.replaceChildren();
  if (!table) {
    hint.textContent = "";
    $("table_max").placeholder = "";
    return;
  }
  // Every stake must be payable in the chips, the first within the maximum.
  hint.textContent = `base units ${table.base_units.join(", ")}; chips ${table.chips.join(", ")}; at most ` +
    `${table.table_max} ${table.currency} on an even chance`;
  $("table_max").placeholder = String(table.table_max);
  for (const unit of table.base_units) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = unit;
    b.addEventListener("click", () => {
      $("base_unit").value = String(unit);
      changed();
    });
    choices.append(b);
  }
}

function changed() {
  lab.lastInput = performance.now();
  toAddress();
  clearTimeout(timer);
  timer = setTimeout(askChanged, DEBOUNCE_MS);
}

function stepSeed(by) {
  const seed = parseInt($("seed").value, 10);
  $("seed").value = String(Number.isFinite(seed) ? Math.max(0, seed + by) : 1);
  changed();
}

// --- asking

function askChanged() {
  const now = currentFields();
  const onlySeed = sent && fields.every((f) => f === "seed" || now[f] === sent[f]);
  if (sent && fields.every((f) => now[f] === sent[f])) return;
  ask(onlySeed ? SEED_PARTS : PARTS, now);
}

function ask(parts, now) {
  sent = now;
  for (const part of parts) {
    pending[part]?.controller.abort(); // the server stops its work too: a newer request replaces it
    delete pending[part];
    showState(part, "", "");
    waiting.set(part, {fields: now, since: performance.now()});
  }
  pump();
}

// Asks for waiting parts, in the order of PARTS, while fewer than AT_ONCE are pending.
function pump() {
  for (const part of PARTS) {
    if (Object.keys(pending).length >= AT_ONCE) break;
    const next = waiting.get(part);
    if (!next) continue;
    waiting.delete(part);
    askPart(part, next.fields);
  }
}

async function askPart(part, now) {
  const request = ++sequence;
  const controller = new AbortController();
  pending[part] = {request, controller, started: performance.now()};
  watchProgress();
  let response, body;
  try {
    response = await fetch("/api/answers", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify({client: lab.client, request, part, fields: now}),
      signal: controller.signal,
    });
    body = await response.json();
  } catch (e) {
    if (e.name === "AbortError") return;
    body = {error: "The lab did not answer: is demo/run --lab still running?"};
  }
  if (pending[part]?.request !== request) return; // a newer request is on its way
  delete pending[part];
  pump();
  if (response?.ok) {
    show(part, body, now);
  } else if (response?.status === 400 && body.errors) {
    showState(part, "", "");
    showErrorsAfterPause(body.errors, now);
  } else if (response?.status !== 409) {
    showState(part, body.error || `The lab answered ${response.status}.`, "failed");
  }
}

// --- showing

function show(part, body, now) {
  const section = $("part-" + part);
  section.querySelector(".content").innerHTML = body.html; // the server's own HTML, every text escaped there
  section.classList.remove("stale");
  showState(part, "", "");
  lab.answers[part] = body.answers;
  lab.rendered[part] = {request: body.request, at: performance.now(), fields: now};
  showErrors({});
}

let errorTimer = null;

function showErrorsAfterPause(errors, now) {
  clearTimeout(errorTimer);
  const wait = lab.lastInput === null ? 0 : lab.lastInput + ERROR_PAUSE_MS - performance.now();
  errorTimer = setTimeout(() => {
    if (sent === now) showErrors(errors); // a newer setting has its own answer coming
  }, Math.max(0, wait));
}

function showErrors(errors) {
  clearTimeout(errorTimer);
  for (const name of fields) {
    const message = errors[name] || "";
    $(name + "-error").textContent = message;
    $(name).classList.toggle("invalid", Boolean(message));
    $(name).setAttribute("aria-invalid", message ? "true" : "false");
  }
  const bad = Object.keys(errors).length > 0;
  for (const section of document.querySelectorAll(".part")) {
    section.classList.toggle("stale", bad && section.querySelector(".content").childElementCount > 0);
  }
  const shown = Object.keys(lab.answers).length > 0;
  $("status").textContent = !bad ? "" : shown ? "The answers below are those of the last setting that worked."
    : "No answers yet: they will show here once the fields marked above can be played.";
  $("status").className = bad ? "stale-note" : "";
}

function showState(part, text, kind) {
  const section = $("part-" + part);
  const state = section.querySelector(".state");
  // Before its first answer a section is empty: the state says what it is for.
  const named = text && section.querySelector(".content").childElementCount === 0 && part !== "path";
  state.textContent = named ? `${section.dataset.title}: ${text[0].toLowerCase()}${text.slice(1)}` : text;
  state.className = "state " + kind;
}

function seconds(s) {
  return s < 60 ? `${Math.ceil(s)} s` : `${Math.floor(s / 60)} min ${Math.round(s % 60)} s`;
}

function watchProgress() {
  if (polling) return;
  polling = setInterval(async () => {
    const now = performance.now();
    if (Object.keys(pending).length === 0) {
      clearInterval(polling);
      polling = null;
      return;
    }
    for (const [part, w] of waiting) {
      if (now - w.since > PROGRESS_AFTER_MS) showState(part, "Waiting for the parts above", "working");
    }
    const slow = Object.entries(pending).filter(([, p]) => now - p.started > PROGRESS_AFTER_MS);
    if (slow.length === 0) return;
    let parts = {};
    try {
      const response = await fetch("/api/progress?client=" + encodeURIComponent(lab.client));
      parts = (await response.json()).parts || {};
    } catch (e) {
      return; // the answers request says what went wrong
    }
    for (const [part, p] of slow) {
      if (pending[part]?.request !== p.request) continue;
      showState(part, progressText(parts[part], (performance.now() - p.started) / 1000), "working");
    }
  }, PROGRESS_EVERY_MS);
}

function progressText(work, elapsed) {
  if (!work) return `Working: ${seconds(elapsed)} so far`;
  if (work.state === "queued") return `Waiting for a free core: ${seconds(work.elapsed)} so far`;
  const what = work.what ? `Working out ${work.what}` : "Working";
  if (work.seconds_left == null) return `${what}: ${seconds(work.elapsed)} so far`;
  return `${what}: ${Math.round(100 * work.done)} % done, about ${seconds(work.seconds_left)} left`;
}

// --- start

async function start() {
  info = await (await fetch("/api/form")).json();
  fields = info.fields;
  for (const name of fields) {
    const error = document.createElement("p"); // where the server's words for this field go
    error.className = "error";
    error.id = name + "-error";
    document.querySelector(`[data-field="${name}"]`).append(error);
  }
  for (const name of Object.keys(info.tables)) option($("table"), name);
  for (const mode of info.modes) option($("mode"), mode);
  fromAddress();
  $("setting").addEventListener("submit", (e) => e.preventDefault());
  for (const name of fields) {
    $(name).addEventListener("input", () => {
      if (name === "table") showTable();
      changed();
    });
  }
  $("seed-back").addEventListener("click", () => stepSeed(-1));
  $("seed-next").addEventListener("click", () => stepSeed(1));
  ask(PARTS, currentFields());
}

document.addEventListener("DOMContentLoaded", start);
