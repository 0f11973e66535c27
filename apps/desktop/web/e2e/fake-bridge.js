// A page-side fake of the framework's page API (`window.__NIMBRA_IPC__`), installed before any page script.
// Tests script its answers and read what the page sent:
//   __fakeBridge.answer("launch_args", { ok: {...} })   every later call of that command answers so
//   __fakeBridge.answer("window_open", { err: {...} })  ... or rejects with that value
//   __fakeBridge.answer("x", { ok: 1, delayMs: 350 })   ... after a delay
//   __fakeBridge.answer("x", function (args) { ... })    ... with the outcome the function returns for the args
//   __fakeBridge.calls                                   [{cmd, args, at}] in order (at: the page's Date.now())
//   __fakeBridge.emit("tray:action", { id: "show" })     delivers an event to the page's listeners
// A command without a scripted answer rejects with "no scripted answer for <cmd>".
(function () {
  "use strict";
  var params = new URLSearchParams(location.search);
  var label = params.get("label") || "main";
  var answers = new Map();
  var listeners = new Map();
  var calls = [];
  window.__fakeBridge = {
    calls: calls,
    answer: function (cmd, outcome) {
      answers.set(cmd, outcome);
    },
    emit: function (event, payload) {
      (listeners.get(event) || []).slice().forEach(function (fn) {
        fn({ event: event, payload: payload });
      });
    },
  };
  function invoke(cmd, args) {
    calls.push({ cmd: cmd, args: args, at: Date.now() });
    var outcome = answers.get(cmd);
    if (typeof outcome === "function") outcome = outcome(args);
    if (!outcome) return Promise.reject("no scripted answer for " + cmd);
    var settle = function () {
      return "err" in outcome ? Promise.reject(outcome.err) : Promise.resolve(outcome.ok);
    };
    if (!outcome.delayMs) return settle();
    return new Promise(function (resolve) {
      setTimeout(resolve, outcome.delayMs);
    }).then(settle);
  }
  Object.defineProperty(window, "__NIMBRA_IPC__", {
    value: Object.freeze({
      invoke: invoke,
      listen: function (event, fn) {
        calls.push({ cmd: "plugin:event|listen", args: { event: event } });
        if (!listeners.has(event)) listeners.set(event, []);
        listeners.get(event).push(fn);
        return Promise.resolve(function () {
          var list = listeners.get(event) || [];
          var i = list.indexOf(fn);
          if (i >= 0) list.splice(i, 1);
        });
      },
      emitTo: function (target, event, payload) {
        return invoke("plugin:event|emit_to", { label: target, event: event, payload: payload });
      },
      metadata: Object.freeze({ windowLabel: label }),
    }),
  });
})();
