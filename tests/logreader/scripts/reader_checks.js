// The reader as JScript calls it: property gets with and without parentheses, Enumerator,
// dates through new Date, and the errors as exceptions with number and description.
// Usage: cscript //nologo reader_checks.js LOG   (LOG holds three records)
function report(name, f) {
  try { WScript.Echo(name + ": " + f()); }
  catch (e) { WScript.Echo(name + ": error " + (e.number >>> 0).toString(16) + " " + e.description); }
}
var book = new ActiveXObject("Korvane.Tallyscribe");
var recs = book.Records;
report("item 1 before open", function () { return recs.Item(1).Text; });
report("item 0 before open", function () { return recs.Item(0).Text; });
report("open", function () { book.Open(WScript.Arguments(0)); return "ok"; });
report("count", function () { return recs.Count; });
report("count()", function () { return recs.Count(); });
report("item 2", function () { var r = recs.Item(2); return r.Status + " " + r.FileName + " " + r.Recipient; });
report("default member", function () { return recs(3).Status; });
report("item past the end", function () { return recs.Item(4).Text; });
report("item -1", function () { return recs.Item(-1).Text; });
report("open 5", function () { book.Open(5); return "ok"; });
report("still open", function () { return recs.Count; });
report("date", function () {
  var d = new Date(recs.Item(1).DateTime);
  return d.getFullYear() + "-" + (d.getMonth() + 1) + "-" + d.getDate() + " " + d.getHours() + ":" + d.getMinutes() + ":" + d.getSeconds();
});
report("enumerator", function () {
  var s = [];
  for (var en = new Enumerator(recs); !en.atEnd(); en.moveNext()) s.push(en.item().Status);
  return s.join(",");
});
report("open missing", function () { book.Open(WScript.Arguments(0) + ".missing"); return "ok"; });
report("item 1 after a failed open", function () { return recs.Item(1).Text; });
WScript.Echo("END");
WScript.Quit(0);
