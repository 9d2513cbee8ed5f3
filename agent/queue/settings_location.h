// Where the agent's settings live: the key under HKEY_LOCAL_MACHINE that the agent reads, the
// applet writes and the log reader reads Path from. Plain macros, so that every deliverable
// and test program can use them without linking the agent.
#pragma once

#define EMQ_SETTINGS_PARENT_KEY "SOFTWARE\\Korvane Software\\Quillmark"
#define EMQ_SETTINGS_KEY_NAME "Postrider"
#define EMQ_SETTINGS_KEY EMQ_SETTINGS_PARENT_KEY "\\" EMQ_SETTINGS_KEY_NAME
