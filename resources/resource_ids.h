/* Resource and control ids shared by dialogs.rc and the dialog code (plain #defines so windres
   reads this file too). */
#pragma once

/* Dialog templates. */
#define IDD_MAIN 101
#define IDD_PROGRESS 106
#define IDD_QUESTION 121
#define IDD_FILE_ERROR 1540

/* Application icon group. */
#define IDI_APP 104

/* Main dialog. */
#define IDC_DESTINATION_LABEL 1005
#define IDC_OVERWRITE_GROUP 1006
#define IDC_PASSWORD_LABEL 1007
#define IDC_DESTINATION 5000
#define IDC_BROWSE 5001
#define IDC_PASSWORD 5002
#define IDC_VERSION 5004
#define IDC_MODE_ASK 5063
#define IDC_MODE_OVERWRITE 5064
#define IDC_MODE_SKIP 5065
/* The overwrite-mode radio buttons are one group of consecutive ids (CheckRadioButton's range). */
#define IDC_MODE_FIRST IDC_MODE_ASK
#define IDC_MODE_LAST IDC_MODE_SKIP

/* Progress dialog. */
#define IDC_PROGRESS_BAR 5006
#define IDC_ACTION 5007
#define IDC_PATH 5008
#define IDC_PROGRESS_HEADING 5009
#define IDC_FILES_VALUE 5010
#define IDC_SIZE_VALUE 5011
#define IDC_RATIO_VALUE 5012
#define IDC_FILES_LABEL 5027
#define IDC_SIZE_LABEL 5028
#define IDC_RATIO_LABEL 5029
#define IDC_STATUS 5030

/* Heading (main dialog title line, question boxes) and question message. */
#define IDC_HEADING 5031
#define IDC_MESSAGE 5032

/* Question answers beyond IDOK..IDNO. */
#define IDC_YES_ALL 700
#define IDC_NO_ALL 701
