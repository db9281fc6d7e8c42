// Whether a file descriptor is a terminal a person watches: in node, what node knows of its own
// standard streams; in the page's worker, never (sim/core/Output.cpp's Is_Terminal).
mergeInto(LibraryManager.library, {
  Veltrask_Is_Terminal__sig: 'ii',
  Veltrask_Is_Terminal: function(fd) {
    if (typeof process === 'undefined' || !process.versions || !process.versions.node) return 0;
    var stream = fd === 1 ? process.stdout : fd === 2 ? process.stderr : null;
    return stream && stream.isTTY ? 1 : 0;
  },
});
