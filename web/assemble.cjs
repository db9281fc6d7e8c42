// Writes veltrask.html, one file that needs nothing else: the page, its style and script, the
// bundled examples, the worker's source (the program's glue and the page's worker) and the
// program's WebAssembly module, all inside it.
//   node assemble.cjs PAGE_FOLDER GLUE.js MODULE.wasm EXAMPLES_FOLDER VERSION OUT.html
'use strict';
const fs = require('fs');
const path = require('path');

const [page, glue, wasm, examplesFolder, version, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node assemble.cjs PAGE_FOLDER GLUE.js MODULE.wasm EXAMPLES_FOLDER VERSION OUT.html');
  process.exit(2);
}
const read = (file) => fs.readFileSync(file, 'utf8');

// Text inside a script element ends at the first "</script": none may be there.
function scriptText(text, what) {
  if (/<\/script/i.test(text)) {
    console.error(`assemble.cjs: ${what} holds "</script", which would end its element early`);
    process.exit(1);
  }
  return text;
}

const examples = {};
for (const name of fs.readdirSync(examplesFolder).sort()) {
  if (/\.(ini|scenario|txt)$/.test(name)) examples[name] = read(path.join(examplesFolder, name));
}
const parts = {
  '<!--@STYLE@-->': '<style>\n' + read(path.join(page, 'style.css')) + '</style>',
  '<!--@EXAMPLES@-->': '<script type="application/json" id="examples">' +
    JSON.stringify(examples).replace(/</g, '\\u003c') + '</script>',
  '<!--@WORKER@-->': '<script type="text/plain" id="worker-source">' +
    scriptText(read(glue) + '\n' + read(path.join(page, 'worker.js')), 'the worker') + '</script>',
  '<!--@MODULE@-->': '<script type="application/octet-stream" id="module">' +
    fs.readFileSync(wasm).toString('base64') + '</script>',
  '<!--@APP@-->': '<script>\n' + scriptText(read(path.join(page, 'app.js')), 'app.js') + '</script>',
};
let html = read(path.join(page, 'index.html')).replace(/@VERSION@/g, version);
for (const [mark, text] of Object.entries(parts)) {
  if (!html.includes(mark)) {
    console.error(`assemble.cjs: index.html has no ${mark}`);
    process.exit(1);
  }
  html = html.replace(mark, () => text);
}
const temporary = out + '.new';
fs.writeFileSync(temporary, html);
fs.renameSync(temporary, out);
