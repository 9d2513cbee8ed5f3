// Resource ids of the General page (the applet's full list comes with the frame).
#pragma once

#define IDI_STATE_ACTIVE        213
#define IDI_STATE_DISABLED      215
#define IDI_STATE_IDLE          216
#define IDI_STATE_ERROR         217
#define IDI_STATE_FAILED        222
#define IDI_STATE_COMPLETE      223
#define IDB_LIGHT_GREEN         203
#define IDB_LIGHT_RED           204
#define IDB_LIGHT_DARK          205
#define IDB_LIGHT_AMBER         218
