' Another reader that clears the log: Open, then Clear.
' Usage: cscript //nologo clear.vbs LOG
Option Explicit
On Error Resume Next
Dim book
Set book = CreateObject("Korvane.Tallyscribe")
book.Open WScript.Arguments(0)
If Err.Number = 0 Then book.Clear
If Err.Number <> 0 Then
  WScript.Echo "error " & Hex(Err.Number) & " " & Err.Description
Else
  WScript.Echo "cleared"
End If
WScript.Quit 0
