// One self-contained page: the cards as JSON data inside the page, drawn and filtered by its
// own script, so that a page of 100,000 cards opens quickly and nothing comes from outside.
#include <string>

#include "catalogue/export_writers.h"

namespace tovik::catalogue::detail {

namespace {

constexpr const char* kHead = R"HTML(<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<title>tovik cards</title>
<style>
body { font-family: sans-serif; margin: 1em; }
table { border-collapse: collapse; margin-bottom: 1em; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: left; vertical-align: top; }
td.num { text-align: right; white-space: nowrap; }
td.members { font-size: 90%; color: #444; }
#bar { position: sticky; top: 0; background: #fff; padding: 4px 0; }
#search { width: 30em; }
</style>
</head>
<body>
<h1>tovik cards</h1>
<table id="disks"><thead><tr><th>Disk</th><th>Free bytes</th><th>Total bytes</th><th>Cards</th><th>Directories</th></tr></thead><tbody></tbody></table>
<div id="bar"><input id="search" type="search" placeholder="Search" autocomplete="off" autofocus>
<span id="shown">0</span> / <span id="matched">0</span> shown <button id="more" hidden>More</button></div>
<table id="cardtable"><thead><tr><th>Disk</th><th>Directory</th><th>Name</th><th>Size</th><th>Date</th><th>Description</th><th>Members</th></tr></thead><tbody id="cards-body"></tbody></table>
<script type="application/json" id="cards">[)HTML";

// Each card: [disk, directory, name, size, date, time, description, members, card file,
// deleted]. Rows are made for the first matches only; a row once made stays and is hidden
// when it no longer matches, so typing never rebuilds more than the rows shown.
constexpr const char* kScript = R"HTML(<script>
(function () {
  "use strict";
  var cards = JSON.parse(document.getElementById("cards").textContent);
  var disks = JSON.parse(document.getElementById("disks-data").textContent);
  var STEP = 1000;
  var limit = STEP;
  function fold(s) {
    return s.normalize("NFKC").toLowerCase();
  }
  var folded = new Array(cards.length);
  for (var i = 0; i < cards.length; i++) {
    var c = cards[i];
    folded[i] = fold([c[0], c[1], c[2], c[6], c[7].join(" ")].join("\u0001"));
  }
  var rows = new Array(cards.length);
  var made = [];
  var body = document.getElementById("cards-body");
  function cell(tr, text, cls) {
    var td = document.createElement("td");
    td.textContent = text;
    if (cls) td.className = cls;
    tr.appendChild(td);
  }
  function makeRow(i) {
    var c = cards[i];
    var tr = document.createElement("tr");
    tr.className = "card";
    cell(tr, c[0]);
    cell(tr, c[1]);
    cell(tr, c[2] + (c[9] ? " (deleted)" : ""));
    cell(tr, c[3] === null ? "" : String(c[3]), "num");
    cell(tr, c[4] + " " + c[5], "num");
    cell(tr, c[6]);
    cell(tr, c[7].join(" "), "members");
    tr.title = c[8];
    return tr;
  }
  function matches(i, words) {
    for (var w = 0; w < words.length; w++) if (folded[i].indexOf(words[w]) < 0) return false;
    return true;
  }
  function update() {
    var words = fold(document.getElementById("search").value).split(/\s+/).filter(Boolean);
    var show = new Set();
    var matched = 0;
    var fresh = false;
    for (var i = 0; i < cards.length; i++) {
      if (!matches(i, words)) continue;
      if (matched < limit) {
        show.add(i);
        if (!rows[i]) {
          rows[i] = makeRow(i);
          made.push(i);
          fresh = true;
        }
      }
      matched++;
    }
    if (fresh) {
      made.sort(function (a, b) { return a - b; });
      var frag = document.createDocumentFragment();
      for (var k = 0; k < made.length; k++) frag.appendChild(rows[made[k]]);
      body.appendChild(frag);
    }
    for (var k = 0; k < made.length; k++) rows[made[k]].hidden = !show.has(made[k]);
    document.getElementById("shown").textContent = String(show.size);
    document.getElementById("matched").textContent = String(matched);
    document.getElementById("more").hidden = matched <= limit;
  }
  var perDisk = new Map();
  for (var i = 0; i < cards.length; i++) {
    var d = perDisk.get(cards[i][0]);
    if (!d) perDisk.set(cards[i][0], d = { cards: 0, dirs: new Set() });
    d.cards++;
    if (cards[i][1]) d.dirs.add(cards[i][1]);
  }
  var diskBody = document.querySelector("#disks tbody");
  var listed = new Set();
  function diskRow(name, free, total) {
    var d = perDisk.get(name) || { cards: 0, dirs: new Set() };
    var tr = document.createElement("tr");
    tr.className = "disk";
    cell(tr, name);
    cell(tr, free === null ? "" : free.toLocaleString(), "num");
    cell(tr, total === null ? "" : total.toLocaleString(), "num");
    cell(tr, String(d.cards), "num");
    cell(tr, Array.from(d.dirs).join(" "));
    diskBody.appendChild(tr);
    listed.add(name);
  }
  disks.forEach(function (d) { if (!listed.has(d[0])) diskRow(d[0], d[1], d[2]); });
  perDisk.forEach(function (v, name) { if (!listed.has(name)) diskRow(name, null, null); });
  document.getElementById("search").addEventListener("input", function () {
    limit = STEP;
    update();
  });
  document.getElementById("more").addEventListener("click", function () {
    limit += STEP;
    update();
  });
  update();
})();
</script>
</body>
</html>
)HTML";

class HtmlWriter : public RecordWriter {
 public:
  explicit HtmlWriter(std::unique_ptr<ExportOutput> out) : out_(std::move(out)) {
    out_->Write(kHead);
  }
  void Add(const CardRecord& r) override {
    std::string& b = out_->buffer();
    b += first_ ? "\n[" : ",\n[";
    first_ = false;
    auto text = [&](const std::string& value) {
      AppendJsonString(b, value, true);
      b += ',';
    };
    text(r.disk);
    text(r.directory);
    text(r.name);
    b += r.size ? std::to_string(*r.size) : "null";
    b += ',';
    text(r.date);
    text(r.time);
    text(r.description);
    b += '[';
    for (std::size_t i = 0; i < r.members.size(); ++i) {
      if (i) b += ',';
      AppendJsonString(b, r.members[i], true);
    }
    b += "],";
    text(r.cardFile);
    b += r.deleted ? "1]" : "0]";
    out_->Write("");
  }
  // Disks are few; they follow the cards in the page, so they are kept until Finish.
  void AddDisks(const std::string&, const std::vector<DiskSpaceLine>& disks) override {
    for (const DiskSpaceLine& d : disks) {
      disks_ += disks_.empty() ? "\n[" : ",\n[";
      AppendJsonString(disks_, d.disk, true);
      disks_ += ',' + std::to_string(d.freeBytes) + ',' + std::to_string(d.totalBytes) + ']';
    }
  }
  bool Finish() override {
    out_->Write("\n]</script>\n<script type=\"application/json\" id=\"disks-data\">[");
    out_->Write(disks_);
    out_->Write("\n]</script>\n");
    out_->Write(kScript);
    return out_->Finish();
  }

 private:
  std::unique_ptr<ExportOutput> out_;
  std::string disks_;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<RecordWriter> MakeHtmlWriter(std::unique_ptr<ExportOutput> out) {
  return std::make_unique<HtmlWriter>(std::move(out));
}

}  // namespace tovik::catalogue::detail
