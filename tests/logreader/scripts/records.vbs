' Every record of a log with its fields: "N: STATUS|DATE|RECIPIENT|FILENAME|LENGTH|TEXT".
' DATE is "0" when the record has no time stamp, else year-month-day hour:minute:second.
' Usage: cscript //nologo records.vbs [LOG]   (no LOG: the agent's log from the registry)
Option Explicit
On Error Resume Next
Dim book, recs, e, i, d, stamp
Set book = CreateObject("Korvane.Tallyscribe")
If WScript.Arguments.Count > 0 Then
  book.Open WScript.Arguments(0)
Else
  book.Open
End If
If Err.Number <> 0 Then
  WScript.Echo "error " & Hex(Err.Number) & " " & Err.Description
  WScript.Echo "END"
  WScript.Quit 0
End If
Set recs = book.Records
WScript.Echo "count " & recs.Count
i = 0
For Each e In recs
  i = i + 1
  d = e.DateTime
  If CDbl(d) = 0 Then
    stamp = "0"
  Else
    stamp = Year(d) & "-" & Month(d) & "-" & Day(d) & " " & Hour(d) & ":" & Minute(d) & ":" & Second(d)
  End If
  WScript.Echo i & ": " & e.Status & "|" & stamp & "|" & e.Recipient & "|" & e.FileName & "|" & Len(e.Text) & "|" & Left(e.Text, 120)
  If i = 1 Then WScript.Echo "type " & TypeName(d)
Next
WScript.Echo "END"
WScript.Quit 0
