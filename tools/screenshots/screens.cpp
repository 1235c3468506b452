/*
 * Gathers every screen the tool renders into one table, built on first use and returned unchanged
 * on every later call. The fixed entries come first, in listed order, and refer to the builders of
 * the other screen sources. A lambda is used wherever a builder needs an argument, for example a
 * settings tab, a panel mode or a cloud state. The result window's screens are appended after the
 * fixed entries, so they come last. An entry with no size uses Screen's default 1280 x 800;
 * dialogs and popups name their own smaller size.
 */
#include "screens.h"

#include "cloud_screens.h"
#include "delete_screens.h"
#include "home_screens.h"
#include "result_view_screens.h"
#include "result_window_screens.h"
#include "shell_screens.h"

const std::vector<Screen>& screenTable() {
    // A static local initialised by a lambda, so the table is built once, on the first call.
    static const std::vector<Screen> table = [] {
        std::vector<Screen> screens = {
        {"widget-gallery", widgetGallery},
        {"main-window", mainWindow},
        {"status-bar-busy", mainWindowBusy},
        {"settings-general", [] { return settingsDialog(0); }, {540, 700}},
        {"settings-duplicate", [] { return settingsDialog(1); }, {540, 700}},
        {"settings-similar", [] { return settingsDialog(2); }, {540, 700}},
        {"scan-progress", [] { return scanProgress(false, false); }},
        {"scan-progress-stop-hover", [] { return scanProgress(true, false); }},
        {"scan-progress-no-result", [] { return scanProgress(true, true); }},
        {"scan-stop-question", stopQuestion, {440, 150}},
        {"scan-cards", [] { return scanCards(0); }},
        {"scan-cards-local-popup", [] { return scanCards(1); }},
        {"scan-cards-cloud-popup", [] { return scanCards(2); }},
        {"system-folder-question", systemFolderQuestion, {1000, 300}},
        {"home-page", [] { return homePage(true); }},
        {"home-page-empty", [] { return homePage(false); }},
        {"delete-confirm", deleteConfirm, {520, 300}},
        {"delete-confirm-no-copy-left", deleteConfirmNoCopyLeft, {520, 260}},
        {"delete-trash-risk", deleteRiskBox, {640, 330}},
        {"delete-progress-failed", deleteProgressFailed, {500, 520}},
        {"delete-outcome-refused", deleteOutcomeRefused, {500, 520}},
        {"interrupted-delete", interruptedDelete, {460, 430}},
        {"group-list", groupList, {360, 800}},
        {"detail-grid", detailGrid, {900, 800}},
        {"detail-flow", detailFlow, {900, 800}},
        {"result-bars", resultBars},
        {"main-menu", mainMenuOpen},
        {"about", aboutDialog, {380, 270}},
        {"feedback", feedbackWithImages, {500, 550}},
        {"detail-panel-grid", [] { return detailPanel(0, false); }},
        {"detail-panel-flow", [] { return detailPanel(1, false); }},
        {"detail-panel-table-image", [] { return detailPanel(2, false); }},
        {"detail-panel-table-text", [] { return detailPanel(2, true); }},
        {"home-cloud-sign-in", [] { return homeCloud(true); }},
        {"home-cloud-accounts-popup", [] { return homeCloud(false); }},
        {"cloud-folder-dialog", cloudFolderDialog, {520, 480}},
        {"main-window-scanning", mainWindowScanning, {600, 500}},
        {"cloud-reauth", [] { return reauthDialog(false); }, {400, 220}},
        {"cloud-reauth-failed", [] { return reauthDialog(true); }, {400, 220}},
        {"result-database-warning", databaseWarning, {560, 240}},
    };
        // Each screen is moved out of the temporary vector returned by resultWindowScreens and
        // appended in its given order.
        for (Screen& screen : resultWindowScreens())
            screens.push_back(std::move(screen));
        return screens;
    }();
    return table;
}
