// Resource and control ids of the configuration applet (every page). Also read by windres:
// keep to #define lines.
#pragma once

// Icons. The shell counts icon groups in ascending id order: 21 must stay the lowest and
// 22 to 25 follow it directly (file-type icon indexes 1 to 4).
#define IDI_APPLET              21
#define IDI_DOC_NEW             22
#define IDI_DOC_NEXT            23
#define IDI_DOC_BUSY            24
#define IDI_DOC_RECEIVED        25
// Session state lamps of the General page (16x16 and 32x32).
#define IDI_STATE_ACTIVE        213
#define IDI_STATE_DISABLED      215
#define IDI_STATE_IDLE          216
#define IDI_STATE_ERROR         217
#define IDI_STATE_FAILED        222
#define IDI_STATE_COMPLETE      223

// Bitmaps: service traffic light (113x114) and the About logo (298x70).
#define IDB_LIGHT_GREEN         203
#define IDB_LIGHT_RED           204
#define IDB_LIGHT_DARK          205
#define IDB_LOGO                207
#define IDB_LIGHT_AMBER         218

// Strings.
#define IDS_APPLET_NAME         101
#define IDS_APPLET_INFO         102

// Dialogs (pages), in sheet order.
#define IDD_GENERAL             105
#define IDD_CONFIG              103
#define IDD_SMTP                219
#define IDD_POP3                220
#define IDD_LOG                 224
#define IDD_ABOUT               104

// General page.
#define IDC_GEN_STOP            207
#define IDC_GEN_GO              208
#define IDC_GEN_QUEUE           209
#define IDC_GEN_LEGEND_COMPLETE 226
#define IDC_GEN_LEGEND_ACTIVE   227
#define IDC_GEN_LEGEND_IDLE     228
#define IDC_GEN_LEGEND_FAILED   229
#define IDC_GEN_LEGEND_DISABLED 230
#define IDC_GEN_LEGEND_ERROR    231
#define IDC_GEN_TOGGLE_VIEW     232
#define IDT_GEN_POLL            1234

// Configuration page.
#define IDC_CFG_PATH            203
#define IDC_CFG_BROWSE          204
#define IDC_CFG_POLL            205
#define IDC_CFG_KEEP_SENT       206
#define IDC_CFG_REPEAT          207
#define IDC_CFG_SESSIONS        208
#define IDC_CFG_CANCEL          209

// SMTP page.
#define IDC_SMTP_HOST           207
#define IDC_SMTP_PORT           208
#define IDC_SMTP_USER           209
#define IDC_SMTP_PASSWORD       211
#define IDC_SMTP_RELAY          217
#define IDC_SMTP_USE_DNS        218
#define IDC_SMTP_AUTH           219

// POP3 page.
#define IDC_POP3_USE            220
#define IDC_POP3_HOST           221
#define IDC_POP3_PORT           222
#define IDC_POP3_USER           223
#define IDC_POP3_PASSWORD       224
#define IDC_POP3_POLL           225
#define IDC_POP3_DISABLE_APOP   239

// Log page.
#define IDC_LOG_OPEN            233
#define IDC_LOG_CLEAR           234
#define IDC_LOG_ERRORS_ONLY     235
#define IDC_LOG_ALL             236
#define IDC_LOG_OPTIONS_GROUP   237
#define IDC_LOG_POP3            238

// About page.
#define IDC_ABOUT_MAKER         211
#define IDC_ABOUT_PRODUCT       212
