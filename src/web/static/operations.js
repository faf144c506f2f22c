(function () {
  "use strict";
  // Local notifications: the button only asks for the permission and confirms it with
  // one notification; nothing else on the page sends any.
  var notify = document.getElementById("enable-notifications");
  if (notify) {
    notify.addEventListener("click", function () {
      if (!("Notification" in window)) {
        window.alert("Benachrichtigungen werden nicht unterstützt.");
        return;
      }
      Notification.requestPermission().then(function (permission) {
        if (permission === "granted") {
          new Notification("Orvane", { body: "Lokale Benachrichtigungen sind aktiviert." });
        }
      });
    });
  }

  // A one-shot action runs for minutes and cannot be stopped: it starts only after the
  // user has confirmed it.
  document.querySelectorAll("form.confirm-run").forEach(function (form) {
    form.addEventListener("submit", function (event) {
      if (!window.confirm(form.getAttribute("data-confirm") || "")) event.preventDefault();
    });
  });
})();
