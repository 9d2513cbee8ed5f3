// Follows the log as a script that asks only for the next record does: Item(last + 1), again
// and again, printing each record's text. Ends at the end of the log once the file STOP exists
// (or after LIMIT seconds), with "END n".
// Usage: cscript //nologo walk_forward.js LOG STOP LIMIT
var logPath = WScript.Arguments(0), stop = WScript.Arguments(1), limit = +WScript.Arguments(2);
var fso = new ActiveXObject("Scripting.FileSystemObject");
var book = new ActiveXObject("Korvane.Tallyscribe");
try { book.Open(logPath); }
catch (e) { WScript.Echo("error " + (e.number >>> 0).toString(16) + " " + e.description); WScript.Echo("END 0"); WScript.Quit(1); }
var recs = book.Records, n = 0, stopping = false, start = new Date().getTime();
for (;;) {
  var r = null;
  try { r = recs.Item(n + 1); } catch (e) { r = null; }
  if (r != null) { n++; WScript.Echo(r.Text); continue; }
  // At the end of the log for now: once told to stop, one more look reaches the real end.
  if (stopping) break;
  if (fso.FileExists(stop) || new Date().getTime() - start > limit * 1000) stopping = true;
}
WScript.Echo("END " + n);
WScript.Quit(0);
