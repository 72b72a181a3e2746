#pragma once
// Numbers of the wizard's resources, shared by wizard_pages.rc.in and the code.
// The dialog templates' numbers are those of the page table
// (pages/wizard_page_table.h); their controls are numbered as in
// pages/page_view.h.

#define IDI_KPXCONFIG 100
#define IDB_HEADER 139
#define IDD_OPERATION_PAGE 103
#define IDD_DEVICE_LIST_PAGE 104
#define IDD_MODULES_PAGE 133
#define IDD_ROLES_PAGE 105
#define IDD_REVIEW_PAGE 134
#define IDD_PROGRESS_PAGE 106
#define IDD_COMPLETION_PAGE 108
