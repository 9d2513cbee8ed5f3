// The product's and the maker's web pages, opened by the About page and the sheet's Help.
#pragma once

namespace applet {

extern const char kProductPage[];   // "https://www.korvane.example/postrider"
extern const char kMakerPage[];     // "https://www.korvane.example/"

// Asks the shell to open `url` (no parent, shown normally); failures show nothing.
void OpenWebPage(const char* url);

}  // namespace applet
