// The status word of every record of a log, one "N: STATUS" line each, walked by Enumerator.
// Usage: cscript //nologo statuses.js LOG
var book = new ActiveXObject("Korvane.Tallyscribe");
try { book.Open(WScript.Arguments(0)); }
catch (e) { WScript.Echo("error " + (e.number >>> 0).toString(16) + " " + e.description); WScript.Echo("END"); WScript.Quit(1); }
var i = 0;
for (var en = new Enumerator(book.Records); !en.atEnd(); en.moveNext()) {
  i++;
  WScript.Echo(i + ": " + en.item().Status);
}
WScript.Echo("END");
WScript.Quit(0);
