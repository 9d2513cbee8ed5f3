// Registry scripts: the text form of the registry entries a COM server writes and removes.
// Plain text work without platform headers.
//
//   HKCR
//   {
//       NoRemove AppID
//       {
//           '{F93A3F29-...}' = s 'Name'
//           {
//               val LocalService = s 'Service'
//           }
//           ForceRemove 'Other' = s '%MODULE%'
//       }
//   }
//
// A script is a list of root keys (HKCR, HKLM, HKCU, HKU or their long names), each with a
// block of keys. A key is a name (a word, or a text in apostrophes with '' for an apostrophe),
// optionally "= type data" for its default value, optionally a block of its own keys and of
// named values "val name = type data". Types: s text, e expandable text, d 32-bit number
// (decimal or 0x hexadecimal), b bytes in hexadecimal. Modifiers before a key name:
// ForceRemove (deleted with everything below it before it is written), NoRemove (kept when the
// script is removed; only what is below it goes), Delete (deleted when the script is applied).
// %NAME% stands for a replacement given by the caller; %% for a percent sign.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum RgsValueType { RGS_STRING, RGS_EXPAND_STRING, RGS_DWORD, RGS_BINARY };

struct RgsValue {
    RgsValueType type = RGS_STRING;
    std::string text;              // RGS_STRING, RGS_EXPAND_STRING
    uint32_t number = 0;           // RGS_DWORD
    std::vector<uint8_t> bytes;    // RGS_BINARY
};

enum RgsKeyFlags { RGS_FORCE_REMOVE = 1, RGS_NO_REMOVE = 2, RGS_DELETE = 4 };

// Receives the script's entries in order. A call that returns false stops the walk.
class RgsVisitor {
public:
    virtual ~RgsVisitor() = default;
    virtual bool EnterRoot(const std::string& name) = 0;
    virtual bool EnterKey(const std::string& name, unsigned flags, const RgsValue* defaultValue) = 0;
    virtual bool Value(const std::string& name, const RgsValue& value) = 0;
    virtual bool LeaveKey() = 0;
    virtual bool LeaveRoot() = 0;
};

struct RgsReplacement {
    const char* name;    // compared without regard to case
    const char* value;   // put in as it stands (a value for a quoted text must have '' already)
};

enum RgsStatus { RGS_OK = 0, RGS_SYNTAX_ERROR = 1, RGS_UNKNOWN_REPLACEMENT = 2, RGS_STOPPED = 3 };

struct RgsResult {
    RgsStatus status = RGS_OK;
    int line = 0;   // line of the syntax error or of the unknown replacement
};

// Puts the replacements into the script.
RgsResult rgsExpand(const std::string& script, const RgsReplacement* replacements, size_t count,
                    std::string* expanded);
// Walks an expanded script; with a NULL visitor only checks its syntax.
RgsResult rgsParse(const std::string& script, RgsVisitor* visitor);
// Doubles every apostrophe, for a replacement that stands inside a quoted text.
std::string rgsQuote(const std::string& text);
