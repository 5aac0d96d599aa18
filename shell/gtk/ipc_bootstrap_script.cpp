#include "shell/gtk/ipc_bootstrap_script.hpp"

namespace glintmere::shell::gtk {

const std::string& ipc_bootstrap_script() {
  // The functions the channel relies on are taken before any page script runs, so a page that later
  // replaces fetch or JSON cannot bend its own calls (it can only hurt itself: the program checks the
  // caller's origin, not anything the script says).
  static const std::string script = R"js((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__GLINTMERE_IPC__')) return;
  const fetchCall = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const isView = ArrayBuffer.isView;
  const endpoint = 'glintmere-ipc://localhost/';
  const describe = (error) => String(error && error.message !== undefined ? error.message : error);

  function invoke(command, args) {
    let body;
    let type;
    if (args instanceof ArrayBuffer || isView(args)) {
      body = args;
      type = 'application/octet-stream';
    } else {
      try {
        body = stringify(args === undefined ? {} : args);
      } catch (error) {
        return Promise.reject(describe(error));
      }
      type = 'application/json';
    }
    return fetchCall(endpoint + encode(String(command)), {
      method: 'POST',
      body,
      headers: { 'Content-Type': type },
      cache: 'no-store',
      credentials: 'omit',
    }).then((response) => {
      if (!response.ok) return response.text().then((text) => { throw text; });
      const kind = (response.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
      return kind === 'application/json' ? response.json() : response.arrayBuffer();
    }, (error) => { throw describe(error); });
  }

  Object.defineProperty(window, '__GLINTMERE_IPC__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  const dragRegion = '[data-glintmere-drag-region]';
  const inDragRegion = (target) => target instanceof Element && target.closest(dragRegion) !== null;
  const ignore = () => {};
  // The second press of a double-click starts no move: the window manager would take the pointer and
  // the page would never see the double-click.
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.detail > 1 || !inDragRegion(event.target)) return;
    invoke('core:window|start_dragging').catch(ignore);
  }, true);
  window.addEventListener('dblclick', (event) => {
    if (event.button !== 0 || !inDragRegion(event.target)) return;
    invoke('core:window|internal_toggle_maximize').catch(ignore);
  }, true);
})();
)js";
  return script;
}

}  // namespace glintmere::shell::gtk
