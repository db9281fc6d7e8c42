// The browser build's loader of the plug-in's module (standin/loader/LinkedPlugin.cpp calls
// these): each load lays out a fresh copy of the module beside the program, each unload runs its
// static destructors and lets it go.
mergeInto(LibraryManager.library, {
  // Lays out the module of `size` bytes at `bytes` and calls its Plugin_Init: the copy's number
  // (above 0) with the plug-in at `plugin`, 0 when it cannot be laid out, -1 without Plugin_Init.
  Lay_Out_Module__deps: ['$loadWebAssemblyModule'],
  Lay_Out_Module__sig: 'iiii',
  Lay_Out_Module: function(bytes, size, plugin) {
    var copies = Module.veltraskCopies || (Module.veltraskCopies = {next: 1, live: {}});
    var exports;
    try {
      exports = loadWebAssemblyModule(HEAPU8.slice(bytes, bytes + size), {loadAsync: false, global: false, nodelete: true});
    } catch (e) {
      return 0;
    }
    if (typeof exports['Plugin_Init'] !== 'function') {
      return -1;
    }
    var number = copies.next++;
    copies.live[number] = exports;
    HEAP32[plugin >> 2] = exports['Plugin_Init']();
    return number;
  },
  // Runs the copy's static destructors and forgets it.
  Let_Go_Module__sig: 'vi',
  Let_Go_Module: function(number) {
    var copies = Module.veltraskCopies;
    var exports = copies && copies.live[number];
    if (!exports) {
      return;
    }
    delete copies.live[number];
    if (typeof exports['Library_Detach'] === 'function') {
      exports['Library_Detach']();
    }
  },
});
