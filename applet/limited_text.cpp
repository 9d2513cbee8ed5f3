/*
 * Passes text fields through a dialog exchange and refuses typed text over a field's limit with a
 * prompt naming it.
 */
#include "applet/limited_text.h"

#include <stdio.h>

#include "dlglayer/data_exchange.h"
#include "dlglayer/property_page.h"

namespace applet {

const char kPromptTextTooLong[] = "Please enter no more than %lu characters.";

void RefuseTooLong(dlg::DataExchange& dx, int id, size_t maxChars)
{
    char prompt[96];
    // The cast fits %lu: size_t is wider in a 64-bit build.
    snprintf(prompt, sizeof prompt, kPromptTextTooLong, static_cast<unsigned long>(maxChars));
    dx.Fail(id, prompt);
}

bool LimitedText(dlg::DataExchange& dx, int id, std::string& value, size_t maxChars, bool enforce)
{
    if (dx.Failed()) return false;
    if (dx.ToControls()) return dx.Text(id, value, maxChars);
    std::string text = dx.OwnerPage().ItemText(id);
    // A refusal leaves value as it was; a text of exactly maxChars passes.
    if (enforce && text.size() > maxChars) {
        RefuseTooLong(dx, id, maxChars);
        return false;
    }
    value = text;
    return true;
}

}  // namespace applet
