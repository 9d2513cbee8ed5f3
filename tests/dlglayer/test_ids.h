/*
 * Numbers the test dialogs and their controls for resource lookups.
 */
#pragma once
#define IDD_TEST_FIELDS 100
#define IDD_TEST_PLAIN  101
#define IDC_TEXT        1001
#define IDC_NUMBER      1002
#define IDC_RANGE       1003
#define IDC_FLAG        1004
