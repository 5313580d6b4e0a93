// The bridge's page scripts. The page world gets the one global; only the isolated world
// can post to the native handler, and it exists in the main frame alone, so neither an
// iframe nor a page of another origin can reach native code. The two worlds share the DOM,
// so they talk through events on the document whose detail is JSON text.
#include "backend.h"
#include "tolvaris/fw/bridge.h"

namespace tolvaris::fw::detail {

const char* page_bridge_script() {
    return R"JS((() => {
  if (Object.prototype.hasOwnProperty.call(window, '__TOLVARIS_IPC__')) return;
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const pending = new Map();
  const callbacks = new Map();
  let nextCall = 1;
  let nextCallback = 1;
  doc.addEventListener('tolvaris-ipc-response', (event) => {
    if (typeof event.detail !== 'string') return;
    let message;
    try { message = parse(event.detail); } catch { return; }
    if (typeof message.call === 'number') {
      const waiting = pending.get(message.call);
      if (!waiting) return;
      pending.delete(message.call);
      if (message.ok) waiting.resolve(message.value); else waiting.reject(message.error);
    } else if (typeof message.callback === 'number') {
      const entry = callbacks.get(message.callback);
      if (!entry) return;
      if (entry.once) callbacks.delete(message.callback);
      try { entry.fn(message.payload); } catch (error) { console.error(error); }
    }
  });
  const ipc = Object.freeze({
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        const call = nextCall++;
        let detail;
        try { detail = stringify({ call, cmd: String(command), args: args == null ? {} : args }); }
        catch (error) { reject(String(error)); return; }
        pending.set(call, { resolve, reject });
        dispatch.call(doc, new Custom('tolvaris-ipc-request', { detail }));
      });
    },
    transformCallback(fn, once) {
      const id = nextCallback++;
      callbacks.set(id, { fn, once: !!once });
      return id;
    },
    unregisterCallback(id) { callbacks.delete(id); },
  });
  Object.defineProperty(window, '__TOLVARIS_IPC__', { value: ipc, enumerable: true, configurable: false, writable: false });
})();)JS";
}

std::string isolated_bridge_script() {
    // A message over the size bound stays in the page: its length in UTF-16 units is at most
    // its length in UTF-8 bytes, so nothing the native end would take is refused here.
    return "(() => {\n  const maxMessageBytes = " + std::to_string(max_message_bytes) +
           ", tooLargeText = " + Json(message_bounds_text(JsonBounds::too_large)).dump() + ";" + R"JS(
  const handler = window.webkit.messageHandlers.tolvarisIpc;
  const respond = (message) =>
    document.dispatchEvent(new CustomEvent('tolvaris-ipc-response', { detail: JSON.stringify(message) }));
  // The page's bridge writes the call number first, so a message that is not worth parsing or
  // does not parse still gets its answer.
  const callAtHead = (text) => {
    const head = /^\{"call":(\d+)[,}]/.exec(text.slice(0, 32));
    return head ? Number(head[1]) : undefined;
  };
  document.addEventListener('tolvaris-ipc-request', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    if (text.length > maxMessageBytes) {
      const call = callAtHead(text);
      if (call !== undefined) respond({ call, ok: false, error: tooLargeText });
      return;
    }
    let call;
    try { call = JSON.parse(text).call; } catch { call = callAtHead(text); }
    if (typeof call !== 'number') return;
    handler.postMessage(text).then((reply) => {
      const answer = JSON.parse(reply);
      respond(answer.ok ? { call, ok: true, value: answer.value } : { call, ok: false, error: answer.error });
    }, (error) => respond({ call, ok: false, error: String((error && error.message) || error) }));
  });
  globalThis.__tolvarisBridge = Object.freeze({
    callback(id, payload) { respond({ callback: id, payload: JSON.parse(payload) }); },
  });
  window.webkit.messageHandlers.tolvarisDocument.postMessage(String(location.href));
})();)JS";
}

}  // namespace tolvaris::fw::detail
