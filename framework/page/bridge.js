// The page side of the command bridge. Injected at document start into the top frame, before any page script.
(function () {
  "use strict";
  if (window.__NIMBRA_IPC__) return;
  var meta = window.__NIMBRA_META__ || { windowLabel: "" };
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nimbra;
  var listeners = new Map();
  var nextId = 1;
  // Every call carries an id, this page load's tag and the call's number, which the host's trace names: a call
  // left without its answer is then told apart from the calls of the page a reload replaced.
  var loadTag = Math.random().toString(36).slice(2, 8);
  var calls = 0;

  function send(cmd, args) {
    if (!handler) return Promise.reject("the native bridge is not available");
    var message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, id: loadTag + "." + ++calls });
    return handler.postMessage(message).then(function (reply) {
      var r = typeof reply === "string" ? JSON.parse(reply) : reply;
      if (r && Object.prototype.hasOwnProperty.call(r, "ok")) return r.ok;
      throw r ? r.err : "no answer";
    });
  }

  function listen(event, fn) {
    var name = String(event);
    var id = nextId++;
    return send("plugin:event|listen", { event: name }).then(function () {
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, fn);
      return function unlisten() {
        var set = listeners.get(name);
        if (set) set.delete(id);
        return send("plugin:event|unlisten", { event: name }).catch(function () {});
      };
    });
  }

  function dispatch(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    set.forEach(function (fn) {
      try {
        fn({ event: event, payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  Object.defineProperty(window, "__NIMBRA_IPC_DISPATCH__", { value: dispatch, writable: false, configurable: false });
  Object.defineProperty(window, "__NIMBRA_IPC__", {
    value: Object.freeze({
      invoke: send,
      listen: listen,
      emitTo: function (label, event, payload) {
        return send("plugin:event|emit_to", { label: String(label), event: String(event), payload: payload === undefined ? null : payload });
      },
      metadata: Object.freeze({ windowLabel: meta.windowLabel })
    }),
    writable: false,
    configurable: false
  });
})();
