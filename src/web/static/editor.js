(function () {
  "use strict";
  function pageSetting(name) {
    var meta = document.querySelector('meta[name="' + name + '"]');
    return meta ? meta.content : "";
  }

  // The file filter: a file stays visible when its name or path holds the typed text.
  var filter = document.getElementById("editor-filter");
  if (filter) {
    filter.addEventListener("input", function () {
      var needle = filter.value.toLowerCase();
      document.querySelectorAll(".editor-tree .tree-file").forEach(function (item) {
        var name = (item.getAttribute("data-name") || "").toLowerCase();
        var path = (item.getAttribute("data-path") || "").toLowerCase();
        item.hidden = needle !== "" && name.indexOf(needle) < 0 && path.indexOf(needle) < 0;
      });
    });
  }

  var form = document.getElementById("editor-form");
  var area = document.getElementById("editor-content");
  if (!form || !area) return;
  var state = document.getElementById("editor-state");
  var stats = document.getElementById("editor-stats");
  var saveButton = document.getElementById("editor-save");
  var readOnly = area.readOnly;
  var original = area.value;
  var submitting = false;
  var editor = null;

  function currentText() { return editor ? editor.getValue() : area.value; }
  function lineCount(text) { return text.split("\n").length; }
  function dirty() { return !readOnly && currentText() !== original; }

  function update() {
    var text = currentText();
    stats.textContent = lineCount(text) + " Zeilen · " + text.length + " Zeichen";
    if (readOnly) return;
    state.textContent = dirty() ? "● Ungespeichert" : "";
    state.classList.toggle("editor-unsaved", dirty());
  }

  // A form submission would send every line end of the text as CR LF. The text is sent
  // with the file's own line ends instead (see line-ends.js), and the browser then
  // follows the answer's redirect as a submitted form would.
  var lineEnds = area.getAttribute("data-line-ends") || "";
  function save() {
    if (readOnly || (saveButton && saveButton.disabled) || submitting) return;
    var text = window.orvaneLineEnds.restore(original, lineEnds, currentText());
    var fields = new URLSearchParams();
    fields.set("path", form.elements.path.value);
    fields.set("content", text);
    submitting = true;
    state.textContent = "";
    fetch(form.action, { method: "POST", body: fields, credentials: "same-origin" }).then(function (answer) {
      window.location.assign(answer.url);
    }, function () {
      submitting = false;
      update();
    });
  }

  if (window.CodeMirror) {
    var mode = pageSetting("orvane-editor-mode") || null;
    editor = window.CodeMirror.fromTextArea(area, {
      mode: mode,
      theme: "material-darker",
      lineNumbers: true,
      indentUnit: 4,
      indentWithTabs: true,
      lineWrapping: false,
      readOnly: readOnly,
      // The editable lines themselves take the input (not a hidden text area beside
      // them), so that screen readers read the text and the keyboard reaches the box
      // that scrolls long lines.
      inputStyle: "contenteditable",
      screenReaderLabel: area.getAttribute("aria-label") || "Dateiinhalt",
      extraKeys: { "Ctrl-S": save, "Cmd-S": save },
    });
    editor.on("change", function () {
      area.value = editor.getValue();
      update();
    });
    // The text area's name and the key hint pass to the field the code editor types into.
    var input = editor.getInputField();
    input.setAttribute("role", "textbox");
    input.setAttribute("aria-multiline", "true");
    input.setAttribute("aria-label", area.getAttribute("aria-label") || "Dateiinhalt");
    input.setAttribute("aria-describedby", "editor-keys");
    // Tab indents inside the code editor; after Esc, Tab and Shift+Tab move the focus
    // on as everywhere else on the page (the hint below the editor says so).
    var leaving = false;
    editor.on("keydown", function (cm, event) {
      if (event.key === "Escape") {
        leaving = true;
      } else if (event.key === "Tab" && leaving) {
        leaving = false;
        event.codemirrorIgnore = true;
      } else if (event.key !== "Shift") {
        leaving = false;
      }
    });
    editor.on("blur", function () { leaving = false; });
  } else {
    area.addEventListener("input", update);
  }

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    save();
  });

  // Ctrl+S or Cmd+S anywhere on the page saves instead of the browser's own saving.
  document.addEventListener("keydown", function (event) {
    if ((event.ctrlKey || event.metaKey) && (event.key === "s" || event.key === "S")) {
      event.preventDefault();
      save();
    }
  });

  window.addEventListener("beforeunload", function (event) {
    if (submitting || !dirty()) return;
    event.preventDefault();
    event.returnValue = "";
  });

  var dialog = document.getElementById("editor-changes");
  var result = document.getElementById("editor-changes-result");
  document.getElementById("editor-diff").addEventListener("click", function () {
    var before = original.split("\n");
    var after = currentText().split("\n");
    var changed = 0;
    for (var i = 0; i < Math.max(before.length, after.length); i++) {
      if (before[i] !== after[i]) changed++;
    }
    result.textContent = changed + " geänderte Zeilen\n\nVorher: " + before.length + " Zeilen\nNachher: " +
      after.length + " Zeilen";
    if (dialog.showModal) dialog.showModal(); else dialog.setAttribute("open", "");
  });

  update();
})();
