' The reader as VBScript calls it: arguments (by reference, literals, wrong types), indexes,
' the default member, For Each, Refresh, Close and the errors with their texts.
' Usage: cscript //nologo reader_checks.vbs LOG MISSING   (LOG holds three records)
Option Explicit
On Error Resume Next
Dim logPath, missing, book, recs, e, s, n, keep
logPath = WScript.Arguments(0)
missing = WScript.Arguments(1)

Sub Report(name)
  If Err.Number <> 0 Then
    WScript.Echo name & ": error " & Hex(Err.Number) & " " & Err.Description & " [" & Err.Source & "]"
  Else
    WScript.Echo name & ": ok"
  End If
  Err.Clear
End Sub

' A failure that must carry no text of ours.
Sub ReportPlain(name)
  If Err.Number = 0 Then
    WScript.Echo name & ": ok"
  ElseIf Err.Source = "Korvane.Tallyscribe.1" Or Left(Hex(Err.Number), 4) = "800A" Then
    WScript.Echo name & ": error with a text " & Hex(Err.Number) & " " & Err.Description
  Else
    WScript.Echo name & ": plain error " & Hex(Err.Number)
  End If
  Err.Clear
End Sub

Function Msg(entry)
  Msg = Mid(entry.Text, 25)
End Function

Sub ShowItem(name, index)
  On Error Resume Next
  Err.Clear
  Set e = Nothing
  Set e = recs.Item(index)
  If Err.Number <> 0 Then
    Report name
  Else
    WScript.Echo name & ": " & Msg(e)
  End If
End Sub

Function Walk()
  On Error Resume Next
  Dim r, text
  text = ""
  For Each r In recs
    text = text & Msg(r) & ";"
  Next
  Walk = text
End Function

Set book = CreateObject("Korvane.Tallyscribe")
Report "create"
Set recs = book.Records
WScript.Echo "count before open: " & recs.Count
ShowItem "item 1 before open", 1
ShowItem "item 0 before open", 0
ShowItem "item -1 before open", -1
book.Clear
ReportPlain "clear before open"

book.Open logPath
Report "open with a variable"
WScript.Echo "count: " & recs.Count
ShowItem "item 1", 1
ShowItem "item 2", 2
ShowItem "item 2 again", 2
ShowItem "item 3", 3
ShowItem "item 1 after 3", 1
n = recs.Count
ShowItem "item 2 after count", 2
ShowItem "item past the end", n + 1
WScript.Echo "count after past the end: " & recs.Count
WScript.Echo "default member: " & Msg(recs(2))
WScript.Echo "for each: " & Walk()
WScript.Echo "for each again: " & Walk()
ShowItem "item 1 after the loops", 1

book.Open 5
Report "open 5"
WScript.Echo "count after open 5: " & recs.Count
book.Open Empty
Report "open empty"
book.Refresh
Report "refresh"
ShowItem "item 1 after refresh", 1
book.Open (logPath)
Report "open in parentheses"
book.Open CStr(logPath)
Report "open cstr"

book.Open ""
Report "open empty string"
ShowItem "item 1 after a failed open", 1
book.Open logPath
book.Open vbNullString
Report "open null string"
ShowItem "item 1 after the null string", 1
book.Open missing
Report "open missing"

book.Open logPath
book.Close
Report "close"
ShowItem "item 1 after close", 1
WScript.Echo "count after close: " & recs.Count

book.Open logPath
Set keep = book.Records
Set recs = keep
Set book = Nothing
ShowItem "item 3 after the reader is gone", 3
WScript.Echo "END"
WScript.Quit 0
