// A script client of the agent's monitor object. Prints "reached" with the session words, or
// "unreachable" with the error number when the script host cannot bind to the object.
var clsid = "{3B8273DE-9FA5-453C-A15A-C1063CF6049F}";
var monitor = null, error = 0;
try {
    monitor = GetObject("!" + clsid);
} catch (e) {
    error = e.number >>> 0;
}
if (monitor === null) {
    try {
        monitor = new ActiveXObject(clsid);
    } catch (e) {
        error = e.number >>> 0;
    }
}
if (monitor !== null) {
    var words = new VBArray(monitor.SessionStats);
    var text = "reached lbound " + words.lbound(1) + " ubound " + words.ubound(1) + " words";
    for (var k = words.lbound(1); k <= words.ubound(1); ++k)
        text += " " + words.getItem(k);
    WScript.Echo(text);
    monitor.Reconfigure();
} else {
    WScript.Echo("unreachable 0x" + error.toString(16));
}
WScript.Echo("END");
WScript.Quit(0);
