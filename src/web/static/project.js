(function () {
  "use strict";
  // Forms that carry a question ask it before they are sent (the git panel asks when
  // the repository holds uncommitted changes). The panels arrive after the page, so
  // the listener sits on the document.
  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (!(form instanceof HTMLFormElement)) return;
    var question = form.getAttribute("data-confirm");
    if (question && !window.confirm(question)) event.preventDefault();
  }, true);

  // The TODO form sends its text with the file's own line ends (see line-ends.js): a
  // plain form submission would send every line end as CR LF. The page then follows the
  // answer's redirect as it would after a submitted form.
  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (!(form instanceof HTMLFormElement) || !form.classList.contains("todo-form") || event.defaultPrevented) return;
    var area = form.elements.body;
    if (!area || !window.orvaneLineEnds) return;
    if (form.getAttribute("data-sending")) {
      event.preventDefault();
      return;
    }
    var fields = new URLSearchParams();
    // The text area's default value is the text the page was given; an edit does not
    // change it.
    fields.set("body", window.orvaneLineEnds.restore(area.defaultValue, area.getAttribute("data-line-ends") || "",
                                                     area.value));
    event.preventDefault();
    form.setAttribute("data-sending", "1");
    fetch(form.action, { method: "POST", body: fields, credentials: "same-origin" }).then(function (answer) {
      window.location.assign(answer.url);
    }, function () {
      form.removeAttribute("data-sending");
    });
  });

  // The page folds a README by its length; one that fits its first screen after all
  // needs no control. Folding a long README from its end brings its heading back into
  // view instead of leaving the reader somewhere further down the page.
  var fold = document.querySelector(".readme-long");
  if (fold) {
    var text = fold.querySelector(".readme");
    var toggle = fold.querySelector(".readme-toggle");
    if (text.scrollHeight <= text.clientHeight + 1) {
      fold.classList.remove("readme-long");
      toggle.hidden = true;
    } else {
      toggle.addEventListener("toggle", function () {
        var section = document.getElementById("readme");
        if (!toggle.open && section && section.getBoundingClientRect().top < 0) section.scrollIntoView();
      });
    }
  }
})();
