/*
 * Holds the addresses of two web pages and hands a given address to the shell's "open" verb.
 */
#include "applet/web_pages.h"

#include <windows.h>
#include <shellapi.h>

namespace applet {

const char kProductPage[] = "https://www.korvane.example/postrider";
const char kMakerPage[] = "https://www.korvane.example/";

void OpenWebPage(const char* url)
{
    ShellExecuteA(NULL, "open", url, NULL, NULL, SW_SHOWNORMAL);
}

}  // namespace applet
