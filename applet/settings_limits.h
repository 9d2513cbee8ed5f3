// How long the texts of the settings pages may be: what the agent reads back whole.
#pragma once

#include <stddef.h>

namespace applet {

// RelayHost, SmtpUser, Pop3Host and Pop3User: the agent reads each into 255 bytes.
const size_t kHostChars = 254;
const size_t kUserChars = 254;
// SmtpPort: the agent reads 31 bytes; the page's field has 23 characters.
const size_t kSmtpPortChars = 23;
// What the pages read of a stored port.
const size_t kPortFieldChars = 23;
// Pop3Port: the agent reads 23 bytes.
const size_t kPop3PortChars = 22;
// What the pages read of a stored text to show it (a longer one keeps the default); a text
// over its limit above is shown, and refused when the page is left.
const size_t kHostFieldChars = 511;
const size_t kUserFieldChars = 255;

}  // namespace applet
