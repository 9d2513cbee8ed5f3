' One reader while the log changes under it: a line completed and lines appended, Clear while
' another writer appends, and a truncation from outside. The test drives the changes between
' the steps through signal files in DIR.
' Usage: cscript //nologo follow.vbs LOG DIR
Option Explicit
On Error Resume Next
Dim logPath, dir, fso, book, recs, e
logPath = WScript.Arguments(0)
dir = WScript.Arguments(1)
Set fso = CreateObject("Scripting.FileSystemObject")

Sub Signal(name)
  fso.CreateTextFile(dir & "\" & name).Close
End Sub

' Wine's script host has no WScript.Sleep: poll, for at most 60 seconds.
Sub WaitFor(name)
  Dim start, i
  start = Timer
  For i = 1 To 10000000
    If fso.FileExists(dir & "\" & name) Then Exit Sub
    If Abs(Timer - start) > 60 Then Exit For
  Next
  WScript.Echo "no " & name
End Sub

Sub ShowItem(name, index)
  On Error Resume Next
  Err.Clear
  Set e = Nothing
  Set e = recs.Item(index)
  If Err.Number <> 0 Then
    WScript.Echo name & ": error " & Hex(Err.Number) & " " & Err.Description
    Err.Clear
  Else
    WScript.Echo name & ": " & e.Text
  End If
End Sub

Set book = CreateObject("Korvane.Tallyscribe")
book.Open logPath
Set recs = book.Records
WScript.Echo "count while the last line is partial: " & recs.Count
ShowItem "partial line", 3
Signal "s1"
WaitFor "g1"
WScript.Echo "count after the appends: " & recs.Count
ShowItem "completed line", 3
ShowItem "appended line", 4
book.Clear
WScript.Echo "clear: " & Err.Number
Signal "s2"
WaitFor "g2"
WScript.Echo "count after clear and a write: " & recs.Count
ShowItem "first line after clear", 1
Signal "s3"
WaitFor "g3"
WScript.Echo "count after an outside truncation: " & recs.Count
WScript.Echo "END"
WScript.Quit 0
