/*
 * Ties each page index to a row of kWizardPages, so the enumeration and the table must keep the
 * same order: kRolesPage is 3, and row 3 holds CImagesPage. The order also steers navigation,
 * because a requested page counts as ahead only by comparing indexes.
 */
#pragma once
// The seven pages of the wizard, in order, with their header texts.

#include <array>

constexpr char kWizardCaption[] = "KPX Firmware Update Utility";

// Page logic returns these values as requests, with -1 for none, so a real page must never have a
// negative value.
enum WizardPageIndex : int {
    kOperationPage = 0,
    kDeviceListPage = 1,
    kModulesPage = 2,
    kRolesPage = 3,
    kReviewPage = 4,
    kProgressPage = 5,
    kCompletionPage = 6,
};

struct WizardPageInfo {
    const char* className;
    int dialogTemplate;
    const char* headerTitle;     // nullptr: none
    const char* headerSubtitle;  // nullptr: none
    bool useHeaderTitle;
    bool useHeaderSubtitle;
};

// The flags agree with the pointers: the progress page has a title but a null subtitle, hence true
// and false.
constexpr std::array<WizardPageInfo, 7> kWizardPages = {{
    {"CInfoPage", 103, nullptr, nullptr, false, false},
    {"CDeviceListPage", 104, "Connected KPX Devices", "Please select the device", true, true},
    {"CUpdatePage", 133, "KPX Modules", "Modules that should be updated are checked", true, true},
    {"CImagesPage", 105, "KPX Device roles", "Please select the roles you need", true, true},
    {"CReadyPage", 134, "KPX Configuration", "Review the update operations to perform.", true, true},
    {"CProgressPage", 106, "Configuration in progress", nullptr, true, false},
    {"CompletedPage", 108, "Job completed.", "Please review the updated configuration.", true, true},
}};

// Resource number of the 48 x 48 header bitmap.
constexpr int kHeaderBitmapResource = 139;
