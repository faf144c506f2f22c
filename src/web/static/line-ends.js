// Gives a text from a text area the line ends of the file it came from. The page read
// every line end of the file as a line feed, and a form would send each as CR LF; the
// text area carries the file's own line ends in "data-line-ends" (see line_ends.h: "n"
// LF, "r" CR, "c" CR LF, each with a count). Lines the user left alone at the start and
// at the end of the text keep their line ends; new or changed lines get the file's most
// common one. A text saved without an edit is the file's text, byte for byte.
(function () {
  "use strict";
  var kinds = { n: "\n", r: "\r", c: "\r\n" };

  function decode(pattern) {
    var ends = [];
    var re = /([nrc])(\d+)/g;
    var match;
    while ((match = re.exec(pattern || "")) !== null) {
      for (var i = 0; i < Number(match[2]); i++) ends.push(kinds[match[1]]);
    }
    return ends;
  }

  function mostCommon(ends) {
    var counts = {};
    var best = "\n";
    var bestCount = 0;
    ends.forEach(function (end) {
      counts[end] = (counts[end] || 0) + 1;
      if (counts[end] > bestCount) {
        best = end;
        bestCount = counts[end];
      }
    });
    return best;
  }

  // original: the text as the page gave it (line feeds only); pattern: the file's line
  // ends; text: the text to save.
  function restore(original, pattern, text) {
    var ends = decode(pattern);
    var before = original.split("\n");
    var after = text.replace(/\r\n?/g, "\n").split("\n");
    if (ends.length !== before.length - 1) return text;  // not the text the pattern belongs to
    var shorter = Math.min(before.length, after.length);
    var head = 0;
    while (head < shorter && before[head] === after[head]) head++;
    var tail = 0;
    while (tail < shorter - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
    var shift = before.length - after.length;
    var fallback = mostCommon(ends);
    var out = [];
    for (var j = 0; j < after.length; j++) {
      out.push(after[j]);
      if (j === after.length - 1) break;
      var end = fallback;
      if (j < head && j < ends.length) {
        end = ends[j];
      } else if (j + 1 >= after.length - tail && j + shift >= 0 && j + shift < ends.length) {
        end = ends[j + shift];
      }
      out.push(end);
    }
    return out.join("");
  }

  window.orvaneLineEnds = { restore: restore };
})();
