#!/bin/bash
# Self-registration through regsvr32: the four queue-file types with their icons and open
# commands, the default settings with their types; a second registration keeps what the
# administrator changed; a settings key that cannot be written gives a failure; /u removes
# everything but the parent keys. A .pqf-busy file opened from the shell shows the lock box.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

regsvr() { "$WINE" regsvr32 "$@" >"$SCRATCH/regsvr32.out" 2>&1; echo "exit=$?"; }
CLASSES='HKCR'
TYPES=(".pqf-new pqfnewfile.1 1 New Quillmark message|notepad.exe %1|22"
       ".pqf-next pqfnextfile.1 2 Deferred Quillmark message|notepad.exe %1|23"
       ".pqf-busy pqfbusyfile.1 3 Processing Quillmark message|rundll32.exe PostriderCfg.cpl,OpenMessage %1|24"
       ".pqf-rcv pqfrcvfile.1 4 Received Quillmark message|notepad.exe %1|25")
DEFAULTS=("Path REG_SZ " "PollDelay REG_DWORD 0xa" "RepeatDelay REG_DWORD 0xa" "CancelDelay REG_DWORD 0x4"
          "NumSession REG_DWORD 0x10" "DeleteOnSuccess REG_DWORD 0x0" "RelayHost REG_SZ " "SmtpUser REG_SZ "
          "SmtpPass REG_SZ " "UseDNS REG_DWORD 0x1" "SmtpPort REG_SZ 25" "UseSmtpAuth REG_DWORD 0x0"
          "Pop3Host REG_SZ " "Pop3User REG_SZ " "Pop3Pass REG_SZ " "Pop3Port REG_SZ 110"
          "UsePOP3 REG_DWORD 0x0" "DisableAPOP REG_DWORD 0x0" "Pop3PollDelay REG_DWORD 0xa"
          "LogLevel REG_DWORD 0x0" "LogPop3Retrievals REG_DWORD 0x0")

"$WINE" reg delete "$KEY" /f >/dev/null 2>&1
expect_eq "regsvr32 /s" "$(regsvr /s "$CPL_WIN")" "exit=0"

for row in "${TYPES[@]}"; do
  read -r ext progid index rest <<<"${row%%|*}"
  description="${row#* * * }"; description="${description%%|*}"
  command="$(cut -d'|' -f2 <<<"$row")"; icon="$(cut -d'|' -f3 <<<"$row")"
  expect_eq "$ext names its ProgID" "$(reg_value "$CLASSES\\$ext" '(Default)')" "REG_SZ $progid"
  expect_eq "$progid description" "$(reg_value "$CLASSES\\$progid" '(Default)')" "REG_SZ $description"
  expect_eq "$progid EditFlags" "$(reg_value "$CLASSES\\$progid" EditFlags)" "REG_BINARY 00001000"
  expect_eq "$progid icon, expandable" "$(reg_value "$CLASSES\\$progid\\DefaultIcon" '(Default)')" \
    "REG_EXPAND_SZ %SystemRoot%\\system32\\PostriderCfg.cpl,$index"
  expect_eq "$progid open command" "$(reg_value "$CLASSES\\$progid\\shell\\open\\command" '(Default)')" \
    "REG_SZ $command"
  expect_eq "the shell shows icon $icon for $ext" "$(drv icon-matches "x$ext" "$CPL_WIN" "$icon")" "icon=same"
done
SETTINGS="$("$WINE" reg query "$KEY" 2>/dev/null | tr -d '\r')"
for row in "${DEFAULTS[@]}"; do
  read -r name type data <<<"$row"
  shown="$(awk -v n="$name" '$1==n {t=$2; $1=""; $2=""; sub(/^ +/,""); print t " " $0}' <<<"$SETTINGS")"
  expect_eq "default $name" "$(sed 's/ *$//' <<<"$shown")" "$(sed 's/ *$//' <<<"$type $data")"
done

# A second registration keeps what was changed and adds only what is missing.
reg_sz Path 'C:\Queue'
reg_sz SmtpPass 'PRDP1:0123'
reg_dword NumSession 5
"$WINE" reg delete "$KEY" /v PollDelay /f >/dev/null 2>&1
expect_eq "regsvr32 /s again" "$(regsvr /s "$CPL_WIN")" "exit=0"
expect_eq "Path kept" "$(reg_value "$KEY" Path)" 'REG_SZ C:\Queue'
expect_eq "SmtpPass kept" "$(reg_value "$KEY" SmtpPass)" "REG_SZ PRDP1:0123"
expect_eq "NumSession kept" "$(reg_value "$KEY" NumSession)" "REG_DWORD 0x5"
expect_eq "missing PollDelay written" "$(reg_value "$KEY" PollDelay)" "REG_DWORD 0xa"

# A .pqf-busy file opened from the shell: the lock box, whatever the file.
printf 'HOST x\r\n' >"$SCRATCH/message.pqf-busy"
drv shell-open "$(winpath "$SCRATCH/message.pqf-busy")" >/dev/null
expect_eq "the lock box of a busy file" "$(drv wait-box 60)" "box=Postrider|This file is locked by Postrider for sending"
drv_ok "the box is answered" answer 1

# Unregistration removes the types and the settings key, not its parents.
expect_eq "regsvr32 /s /u" "$(regsvr /s /u "$CPL_WIN")" "exit=0"
for row in "${TYPES[@]}"; do
  read -r ext progid _ <<<"${row%%|*}"
  expect_reg_absent "$ext removed" "$CLASSES\\$ext"
  expect_reg_absent "$progid removed" "$CLASSES\\$progid"
done
expect_reg_absent "settings key removed" "$KEY"
expect_reg_present "Quillmark key stays" 'HKLM\SOFTWARE\Korvane Software\Quillmark'
expect_eq "unregistering again succeeds" "$(drv dll-call "$CPL_WIN" DllUnregisterServer)" "hresult=0x00000000"

# A settings key that cannot be written: the file types are made, the result is a failure.
reg_sz Path 'C:\Kept'
drv key-readonly on >/dev/null
expect_eq "registration reports the denied key" "$(drv dll-call "$CPL_WIN" DllRegisterServer)" "hresult=0x80070005"
expect_eq "file types registered all the same" "$(reg_value "$CLASSES\\.pqf-rcv" '(Default)')" "REG_SZ pqfrcvfile.1"
expect_reg_absent "no setting written" "$KEY" /v PollDelay
drv key-readonly off >/dev/null
expect_eq "final regsvr32 /s /u" "$(regsvr /s /u "$CPL_WIN")" "exit=0"

finish
