/*
 * Builds the settings for the home page's two scan cards afresh on each call, so every text goes
 * through QCoreApplication::translate in the "UiText" context and follows the current language.
 * The page calls these again after a language switch to refresh the card texts. The cloud card
 * reuses cloudButtonText, so the label set here matches the one restored after a sign-in ends.
 */
#include "home/home_card_configs.h"

#include <QCoreApplication>

#include "ui_text.h"

namespace HomeCards {

ScanCardConfig localConfig() {
    ScanCardConfig c;
    c.title = QCoreApplication::translate("UiText", "Local File Scan");
    c.description = QCoreApplication::translate("UiText", "Accurately identify duplicate files on disks");
    c.iconPath = QStringLiteral(":/icons/local_scan.svg");
    c.pathsLabel = QCoreApplication::translate("UiText", "Scan Paths");
    c.buttonText = QCoreApplication::translate("UiText", "Scan Now");
    c.filterNames = UiText::fileTypeFilterNames();
    c.filterIndex = 0;
    c.cloudStyle = false;
    // The local card's selector holds folders to scan.
    c.useDirectorySelector = true;
    return c;
}

ScanCardConfig cloudConfig() {
    ScanCardConfig c;
    c.title = QCoreApplication::translate("UiText", "Cloud File Scan");
    c.description = QCoreApplication::translate("UiText", "Supports Dropbox & OneDrive cleanup online");
    c.iconPath = QStringLiteral(":/icons/cloud_scan.svg");
    c.pathsLabel = QCoreApplication::translate("UiText", "Select Cloud Account");
    // Taken from cloudButtonText so this label and the one put back after a sign-in are the same
    // text.
    c.buttonText = cloudButtonText();
    c.filterNames = UiText::cloudFileTypeFilterNames();
    c.filterIndex = 0;
    c.cloudStyle = true;
    // The cloud card's selector holds cloud accounts instead of folders.
    c.useDirectorySelector = true;
    return c;
}

QString cloudButtonText() {
    return QCoreApplication::translate("UiText", "Cloud Scan");
}

QString cloudPlaceholderText() {
    return QCoreApplication::translate("UiText", "Add account");
}

QString cloudAddButtonText() {
    return QCoreApplication::translate("UiText", "+ Add Accounts");
}

}  // namespace HomeCards
