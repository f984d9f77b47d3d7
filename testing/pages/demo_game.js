// The demo's game: the library's start-up script hands it its configuration; it reports itself
// loaded, comes forward when asked, fetches its leaderboard from the server, keeps the player's
// best lap in the library's local data, asks for a photo of the lap and uploads it, then
// reports the game's end with its score.
"use strict";
(function () {
  function post(name, body) { window.webkit.messageHandlers[name].postMessage(body); }
  function show(text) {
    var status = document.getElementById("status");
    if (status) status.textContent = text;
  }
  var pickerAfter = 2500, completeAfter = 1000;

  window.racer = {
    laps: 3,
    start: function (config) {
      window.racer.config = config;
      post("gameLoaded", null);
    },
    onApi: function (text) {
      var answer = {};
      try { answer = JSON.parse(text); } catch (error) { answer = {}; }
      var body = answer.data !== undefined ? answer.data : answer;
      if (typeof body === "string") { try { body = JSON.parse(body); } catch (error) { body = {}; } }
      var board = document.getElementById("board");
      var best = (body && body.best) || [];
      best.forEach(function (row) {
        var item = document.createElement("li");
        item.textContent = row.name + " — " + row.lap + " s";
        board.appendChild(item);
      });
      show("Leaderboard loaded");
      post("gameInstanceSetLocalData", JSON.stringify({ data: { bestLap: 58.4 } }));
      post("gameInstanceGetLocalData", JSON.stringify({ callback: "racer.onData", id: "d-1" }));
    },
    onData: function (id, value) {
      show("Your best lap: 58.4 s");
      setTimeout(function () {
        post("openFilePicker", JSON.stringify({ accept: "image/*", multiple: false }));
      }, pickerAfter);
    }
  };
  window.gameShouldForeground = function () {
    post("gameShouldForegroundCallback", JSON.stringify({ showClose: true }));
    post("sendApiRequest", JSON.stringify({ id: "lb-1", cb: "racer.onApi", method: "GET", url: "racer/leaderboard" }));
  };
  window.filesPicked = function (urls) {
    if (!urls || !urls.length) return;
    show("Uploading the lap photo…");
    post("fileUpload", JSON.stringify({ id: "f-1", localFilePath: urls[0], cb: "onLapUploaded", uploadId: "u-1" }));
  };
  window.editorApi = {
    onLapUploaded: function () {
      show("Lap photo uploaded");
      setTimeout(function () {
        post("gameComplete", JSON.stringify({ data: { laps: 3 }, result: { score: 1200 } }));
      }, completeAfter);
    }
  };
})();
