// The page's worker: runs veltrask-sim, the program compiled for the browser, once per request,
// each time in a fresh instance of its module, with the request's files in memory. The program's
// own glue (veltrask-worker.js, which defines VeltraskSim) comes before this in the worker's
// source; the module's bytes come with the first message.
//
// Request:  {id, args: [...], files: {path: text}, outputs: [path, ...]}
// Answers:  {id, kind: 'line', stream: 'out'|'err', text}   as the program writes
//           {id, kind: 'done', status, out, err, files: {path: text or null}}
'use strict';

let compiled = null;

async function run(request) {
  const out = [];
  const err = [];
  let status;
  const module = await VeltraskSim({
    noInitialRun: true,
    print: (text) => { out.push(text); self.postMessage({id: request.id, kind: 'line', stream: 'out', text}); },
    printErr: (text) => { err.push(text); self.postMessage({id: request.id, kind: 'line', stream: 'err', text}); },
    // The module is compiled once and instantiated afresh for each run: nothing is fetched.
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
      return {};
    },
  });
  for (const [path, text] of Object.entries(request.files || {})) {
    const folder = path.substring(0, path.lastIndexOf('/'));
    if (folder) module.FS.mkdirTree(folder);
    module.FS.writeFile(path, text);
  }
  for (const path of request.outputs || []) {
    const folder = path.substring(0, path.lastIndexOf('/'));
    if (folder) module.FS.mkdirTree(folder);
  }
  try {
    status = module.callMain(request.args);
  } catch (e) {
    err.push('veltrask-sim stopped: ' + e);
    status = 2;
  }
  const files = {};
  // What the program wrote is read back whatever mode it left the file in.
  module.FS.ignorePermissions = true;
  for (const path of request.outputs || []) {
    try {
      files[path] = module.FS.readFile(path, {encoding: 'utf8'});
    } catch (e) {
      files[path] = null;
    }
  }
  return {id: request.id, kind: 'done', status, out: out.join('\n') + (out.length ? '\n' : ''),
          err: err.join('\n') + (err.length ? '\n' : ''), files};
}

self.onmessage = async (event) => {
  const message = event.data;
  if (message.kind === 'module') {
    compiled = await WebAssembly.compile(message.bytes);
    self.postMessage({kind: 'ready'});
    return;
  }
  self.postMessage(await run(message));
};
