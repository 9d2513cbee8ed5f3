// Text fields whose settings the agent reads only up to a length: a longer text is refused
// with a prompt, never cut without a word.
#pragma once

#include <string>

namespace dlg {
class DataExchange;
}

namespace applet {

// The prompt for a text longer than its field allows ("%lu" = the limit).
extern const char kPromptTextTooLong[];

// Refuses control `id` of the exchange with the prompt for `maxChars`.
void RefuseTooLong(dlg::DataExchange& dx, int id, size_t maxChars);

// Like DataExchange::Text, but from the controls a text of more than `maxChars` characters
// is refused instead of cut. With `enforce` false (a field the agent does not read now, its
// control disabled) the text is taken whole: the user could not correct it there.
bool LimitedText(dlg::DataExchange& dx, int id, std::string& value, size_t maxChars,
                 bool enforce = true);

}  // namespace applet
