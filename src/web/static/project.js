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
})();
